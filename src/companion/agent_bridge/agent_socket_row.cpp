#include "companion/agent_bridge/agent_socket_row.hpp"

#include <netinet/tcp.h>

namespace kivo::agent_bridge {
namespace {

// The timer a socket listing shows for a time-wait leftover, which no longer has an owner.
constexpr unsigned kTimeWaitTimer = 3;

}  // namespace

std::optional<uid_t> row_owner(const SocketRow& row) {
  if (row.timer == kTimeWaitTimer) return std::nullopt;
  switch (row.state) {
    case TCP_ESTABLISHED:
    case TCP_FIN_WAIT1:
    case TCP_FIN_WAIT2:
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
      return row.uid;
    default:
      return std::nullopt;
  }
}

}  // namespace kivo::agent_bridge
