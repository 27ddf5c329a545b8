#pragma once
// One TCP socket as the kernel lists it, and which listings name a user at all.
#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kivo::agent_bridge {

// A loopback IPv4 connection seen from one of its sockets (addresses and ports in network order).
struct TcpEnds {
  in_addr local{};
  std::uint16_t local_port = 0;
  in_addr remote{};
  std::uint16_t remote_port = 0;
};

// What a socket listing says about one socket: its TCP state, the kind of timer it runs (3 is the
// kernel's mark of a closed connection's leftover) and the uid it is listed under.
struct SocketRow {
  unsigned state = 0;
  unsigned timer = 0;
  uid_t uid = 0;
};

// The user a row names, or nothing when the row names nobody: a closed connection's leftover
// (time-wait, or fin-wait-2 after close), a half-open connection, a listener or a closed socket
// are all listed under uid 0 or under someone other than the far end's user.
std::optional<uid_t> row_owner(const SocketRow& row);

}  // namespace kivo::agent_bridge
