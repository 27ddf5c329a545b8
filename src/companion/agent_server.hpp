#pragma once
// The two bridge listeners: loopback TCP and a Unix socket, each serving one connection at a time
// on its own named thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "companion/agent_http.hpp"

namespace kivo::agent_bridge {

// Delivers an event to the pet; returns whether it was delivered (companion and bridge switched on).
using DeliverFn = std::function<bool(const SanitizedAgentEvent&)>;

// One whole-connection deadline, so a client dribbling bytes cannot hold the listener.
inline constexpr std::chrono::milliseconds kConnectionDeadline{1800};

// Serves one accepted connection: reads one request within `deadline`, replies, closes `fd`.
void handle_http_io(int fd, const DeliverFn& deliver, const RequestPolicy& policy,
                    std::chrono::milliseconds deadline = kConnectionDeadline);

struct ListenerOptions {
  unsigned short port = kBridgePort;  // 0: any free port (tests)
  std::string socket_path = std::string(kSocketPath);
  // How long binding and the live-socket probe are retried, so a relaunch right after an update
  // still gets its bridge once the old instance has let go.
  std::chrono::milliseconds bind_retry_for{4000};
  std::chrono::milliseconds bind_retry_every{250};
  std::chrono::milliseconds deadline = kConnectionDeadline;
};

class BridgeListeners {
 public:
  BridgeListeners() = default;
  ~BridgeListeners();
  BridgeListeners(const BridgeListeners&) = delete;
  BridgeListeners& operator=(const BridgeListeners&) = delete;

  // Starts "kivo-agent-tcp" and "kivo-agent-uds"; either may end on its own when it cannot bind.
  void start(DeliverFn deliver, ListenerOptions options = {});
  void stop();

  // The bound TCP port once listening (0 before, or when binding failed); waits up to `wait`.
  unsigned short tcp_port(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;
  bool unix_listening(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) const;

 private:
  void run_tcp();
  void run_unix();
  void serve(int listen_fd, const RequestPolicy& policy);

  DeliverFn deliver_;
  ListenerOptions options_;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned short> tcp_port_{0};
  std::atomic<bool> unix_listening_{false};
  std::atomic<bool> tcp_done_{false};
  std::atomic<bool> unix_done_{false};
  std::thread tcp_thread_;
  std::thread unix_thread_;
};

}  // namespace kivo::agent_bridge
