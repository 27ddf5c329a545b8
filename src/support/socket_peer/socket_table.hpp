#pragma once
// The kernel's text socket tables (/proc/net/tcp and tcp6): read only where socket diagnostics
// cannot be asked, since every look-up reads the whole table.
#include <optional>

#include "support/socket_peer/socket_row.hpp"

namespace kivo::socket_peer {

// The row of the socket with these ends in one table file; `ipv6` for the tcp6 layout, where an
// IPv6 socket speaking to an IPv4 address lists it as ::ffff:a.b.c.d (the tcp layout holds IPv4
// sockets alone).
std::optional<SocketRow> table_row(const char* table_path, bool ipv6, const TcpEnds& ends);

// The same in the system's two tables.
std::optional<SocketRow> system_table_row(const TcpEnds& ends);

}  // namespace kivo::socket_peer
