/*
 * Finds one TCP connection in the kernel's text tables by formatting both ends the way the tables
 * print them and comparing strings. The IPv4 table is asked first, then the IPv6 one. A matching
 * row comes back whatever its state, so deciding whether its uid means anything is left to
 * row_owner().
 */
#include "companion/agent_bridge/agent_socket_table.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kivo::agent_bridge {
namespace {

// The tables write an address as raw 32-bit words in host order and the port as a number.
std::string listed_address(in_addr address, std::uint16_t port, bool ipv6) {
  char text[40];
  if (!ipv6) {
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.s_addr), static_cast<unsigned>(ntohs(port)));
    return text;
  }
  in6_addr mapped{};
  // An IPv6 socket talking to an IPv4 peer is listed under the mapped form ::ffff:a.b.c.d.
  mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
  std::memcpy(&mapped.s6_addr[12], &address.s_addr, 4);
  std::uint32_t words[4];
  std::memcpy(words, mapped.s6_addr, sizeof words);
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", static_cast<unsigned>(words[0]),
                static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]), static_cast<unsigned>(words[3]),
                static_cast<unsigned>(ntohs(port)));
  return text;
}

}  // namespace

// The ends are seen from the socket being looked for, so its own address goes in local.
std::optional<SocketRow> table_row(const char* table_path, bool ipv6, const TcpEnds& ends) {
  std::FILE* table = std::fopen(table_path, "re");
  if (!table) return std::nullopt;
  const std::string local = listed_address(ends.local, ends.local_port, ipv6);
  const std::string remote = listed_address(ends.remote, ends.remote_port, ipv6);
  std::optional<SocketRow> found;
  char line[512];
  while (!found && std::fgets(line, sizeof line, table)) {
    char l[64], r[64];
    SocketRow row;
    // Lines that do not yield all five values, such as the heading, are skipped.
    unsigned uid = 0;
    // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid ..."
    if (std::sscanf(line, " %*u: %63s %63s %x %*s %x:%*s %*s %u", l, r, &row.state, &row.timer, &uid) != 5) continue;
    row.uid = static_cast<uid_t>(uid);
    if (local == l && remote == r) found = row;
  }
  std::fclose(table);
  return found;
}

std::optional<SocketRow> system_table_row(const TcpEnds& ends) {
  if (auto row = table_row("/proc/net/tcp", false, ends)) return row;
  return table_row("/proc/net/tcp6", true, ends);
}

}  // namespace kivo::agent_bridge
