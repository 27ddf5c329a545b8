#pragma once
// The two bridge listeners: loopback TCP and a Unix socket, each on its own named thread serving
// its connections side by side.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "companion/agent_bridge/agent_http.hpp"
#include "companion/agent_bridge/agent_serve_loop.hpp"

namespace kivo::agent_bridge {

struct ListenerOptions {
  unsigned short port = kBridgePort;  // 0: any free port (tests)
  std::string socket_path = std::string(kSocketPath);
  // How long binding and the live-socket probe are retried, so a relaunch right after an update
  // still gets its bridge once the old instance has let go.
  std::chrono::milliseconds bind_retry_for{4000};
  std::chrono::milliseconds bind_retry_every{250};
  ServeOptions serve;
};

class BridgeListeners {
 public:
  BridgeListeners() = default;
  ~BridgeListeners();
  BridgeListeners(const BridgeListeners&) = delete;
  BridgeListeners& operator=(const BridgeListeners&) = delete;

  // Starts "kivo-agent-tcp" and "kivo-agent-uds"; either may end on its own when it cannot bind.
  // A socket path that belongs to another user is left alone, with one line on stderr.
  void start(DeliverFn deliver, ListenerOptions options = {});
  void stop();

  // The bound TCP port once listening (0 before, or when binding failed); waits up to `wait`.
  unsigned short tcp_port(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;
  bool unix_listening(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;
  // True once the Unix listener has given up (or, after `wait`, still runs).
  bool unix_done(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;

 private:
  void run_tcp();
  void run_unix();
  // Sleeps up to `pause`; false when stop() was called meanwhile.
  bool pause_unless_stopped(std::chrono::milliseconds pause) const;

  DeliverFn deliver_;
  ListenerOptions options_;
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
