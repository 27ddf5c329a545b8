/*
 * Holds the address form and the ownership rule that socket lookups share. IPv4 ends are stored as
 * mapped IPv6 addresses, so one TcpEnds type serves both families, and row_owner decides whether a
 * listed uid can be believed.
 */
#include "support/socket_peer/socket_row.hpp"

#include <netinet/tcp.h>

#include <cstring>

namespace kivo::socket_peer {
namespace {

// The timer a socket listing shows for a time-wait leftover, which no longer has an owner.
constexpr unsigned kTimeWaitTimer = 3;

}  // namespace

in6_addr mapped_ipv4(in_addr address) {
  in6_addr mapped{};
  mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
  std::memcpy(&mapped.s6_addr[12], &address.s_addr, 4);
  return mapped;
}

in_addr ipv4_of(const in6_addr& mapped) {
  in_addr address{};
  std::memcpy(&address.s_addr, &mapped.s6_addr[12], 4);
  return address;
}

TcpEnds::TcpEnds(in_addr local, std::uint16_t local_port, in_addr remote, std::uint16_t remote_port)
    : TcpEnds(mapped_ipv4(local), local_port, mapped_ipv4(remote), remote_port) {}

bool TcpEnds::ipv4() const { return IN6_IS_ADDR_V4MAPPED(&local) && IN6_IS_ADDR_V4MAPPED(&remote); }

std::optional<uid_t> row_owner(const SocketRow& row) {
  // Tested before the state, since a time-wait leftover can be listed as FIN_WAIT2 and would then
  // pass for an owned socket.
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

}  // namespace kivo::socket_peer
