#pragma once
// The two bridge listeners: loopback TCP and a Unix socket, each on its own named thread serving
// its connections side by side.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "companion/agent_bridge/agent_http.hpp"
#include "companion/agent_bridge/agent_serve_loop.hpp"

namespace kivo::agent_bridge {

struct ListenerOptions {
  unsigned short port = kBridgePort;  // 0: any free port (tests)
  std::string socket_path = std::string(kSocketPath);
  // Where to listen instead when another user holds `socket_path`; empty: nowhere.
  std::string private_socket_path;
  // How long binding and the live-socket probe are retried, so a relaunch right after an update
  // still gets its bridge once the old instance has let go.
  std::chrono::milliseconds bind_retry_for{4000};
  std::chrono::milliseconds bind_retry_every{250};
  ServeOptions serve;
};

// What the Unix listener ended up with.
struct UnixSocketStatus {
  bool settled = false;                   // false while it still waits for the path
  std::string fixed_path;                 // the well-known path it tried first
  std::string serving;                    // the path it listens on; empty when none
  std::optional<uid_t> fixed_path_owner;  // set when another user holds the well-known path
};

// Called once on the listener's thread when the Unix listener has settled.
using UnixSettledFn = std::function<void(const UnixSocketStatus&)>;

class BridgeListeners {
 public:
  BridgeListeners() = default;
  ~BridgeListeners();
  BridgeListeners(const BridgeListeners&) = delete;
  BridgeListeners& operator=(const BridgeListeners&) = delete;

  // Starts "kivo-agent-tcp" and "kivo-agent-uds"; either may end on its own when it cannot bind.
  // A socket path that belongs to another user is left alone, with one line on stderr, and the
  // private path is used instead.
  void start(DeliverFn deliver, ListenerOptions options = {}, UnixSettledFn on_unix_settled = {});
  void stop();

  // The bound TCP port once listening (0 before, or when binding failed); waits up to `wait`.
  unsigned short tcp_port(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;
  bool unix_listening(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;
  // True once the Unix listener has given up (or, after `wait`, still runs).
  bool unix_done(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;
  UnixSocketStatus unix_status() const;

 private:
  void run_tcp();
  void run_unix();
  // Sleeps up to `pause`; false when stop() was called meanwhile.
  bool pause_unless_stopped(std::chrono::milliseconds pause) const;
  // A listening socket at `path`, or -1; `foreign_owner` is set when another user holds the path.
  int claim_socket_path(const std::string& path, std::optional<uid_t>& foreign_owner);
  void settle_unix(UnixSocketStatus status);

  DeliverFn deliver_;
  ListenerOptions options_;
  UnixSettledFn on_unix_settled_;
  mutable std::mutex status_mutex_;
  UnixSocketStatus unix_status_;
  int wake_fd_ = -1;  // readable once stop() is called
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned short> tcp_port_{0};
  std::atomic<bool> unix_listening_{false};
  std::atomic<bool> tcp_done_{false};
  std::atomic<bool> unix_done_{false};
  std::thread tcp_thread_;
  std::thread unix_thread_;
};

}  // namespace kivo::agent_bridge
