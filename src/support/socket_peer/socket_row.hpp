#pragma once
// One TCP socket as the kernel lists it, and which listings name a user at all.
#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace kivo::socket_peer {

// A loopback connection seen from one of its sockets (ports in network order). IPv4 addresses are
// held as ::ffff:a.b.c.d, the way an IPv6 socket speaking to an IPv4 address lists them.
struct TcpEnds {
  TcpEnds() = default;
  TcpEnds(in_addr local, std::uint16_t local_port, in_addr remote, std::uint16_t remote_port);
  TcpEnds(const in6_addr& local, std::uint16_t local_port, const in6_addr& remote, std::uint16_t remote_port)
      : local(local), local_port(local_port), remote(remote), remote_port(remote_port) {}

  // Both ends are IPv4 addresses (written as ::ffff:a.b.c.d).
  bool ipv4() const;

  in6_addr local{};
  std::uint16_t local_port = 0;
  in6_addr remote{};
  std::uint16_t remote_port = 0;
};

// ::ffff:a.b.c.d for an IPv4 address, and back (the last four bytes).
in6_addr mapped_ipv4(in_addr address);
in_addr ipv4_of(const in6_addr& mapped);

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

}  // namespace kivo::socket_peer
