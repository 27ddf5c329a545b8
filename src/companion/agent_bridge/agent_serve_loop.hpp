#pragma once
// Serves one bridge listener's connections side by side on the listener's thread: every connection
// keeps its own deadline, so idle or dribbling clients cannot hold back a valid request.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "companion/agent_bridge/agent_http.hpp"
#include "companion/agent_bridge/agent_socket.hpp"
#include "support/socket_peer/peer_user.hpp"

namespace kivo::agent_bridge {

// Delivers an event to the pet; returns whether it was delivered (companion and bridge switched on).
using DeliverFn = std::function<bool(const SanitizedAgentEvent&)>;

// One whole-connection deadline, so a client dribbling bytes cannot hold a connection slot.
inline constexpr std::chrono::milliseconds kConnectionDeadline{1800};
// Open connections per listener; when all are taken the oldest one is dropped for a new one.
inline constexpr std::size_t kMaxConnections = 256;

// The user at the other end of a connection, or nothing when it cannot be told.
using PeerUidFn = std::function<std::optional<uid_t>(int fd)>;

struct ServeOptions {
  std::chrono::milliseconds deadline = kConnectionDeadline;
  std::size_t max_connections = kMaxConnections;
  // Only this process's own user is served: anyone on the machine can reach loopback TCP.
  PeerUidFn peer_uid = socket_peer::peer_uid;
};

// Accepts from `listen_fd` and serves until `wake_fd` becomes readable. Each connection carries one
// request and one reply; a request that has not arrived by its deadline is answered from what did
// (closed without a reply when nothing did). A connection from another user, or from one that
// cannot be told, is answered 403 at once and never read.
void serve_connections(int listen_fd, int wake_fd, const RequestPolicy& policy, const DeliverFn& deliver,
                       const ServeOptions& options = {});

}  // namespace kivo::agent_bridge
