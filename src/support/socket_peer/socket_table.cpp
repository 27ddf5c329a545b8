#include "support/socket_peer/socket_table.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kivo::socket_peer {
namespace {

// The tables write an address as raw 32-bit words in host order and the port as a number: tcp an
// IPv4 address in one word, tcp6 all 16 bytes.
std::string listed_address(const in6_addr& address, std::uint16_t port, bool ipv6) {
  char text[40];
  std::uint32_t words[4];
  std::memcpy(words, address.s6_addr, sizeof words);
  if (!ipv6) {
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(words[3]), static_cast<unsigned>(ntohs(port)));
    return text;
  }
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", static_cast<unsigned>(words[0]),
                static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]), static_cast<unsigned>(words[3]),
                static_cast<unsigned>(ntohs(port)));
  return text;
}

}  // namespace

std::optional<SocketRow> table_row(const char* table_path, bool ipv6, const TcpEnds& ends) {
  if (!ipv6 && !ends.ipv4()) return std::nullopt;
  std::FILE* table = std::fopen(table_path, "re");
  if (!table) return std::nullopt;
  const std::string local = listed_address(ends.local, ends.local_port, ipv6);
  const std::string remote = listed_address(ends.remote, ends.remote_port, ipv6);
  std::optional<SocketRow> found;
  char line[512];
  while (!found && std::fgets(line, sizeof line, table)) {
    char l[64], r[64];
    SocketRow row;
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
  if (ends.ipv4())
    if (auto row = table_row("/proc/net/tcp", false, ends)) return row;
  return table_row("/proc/net/tcp6", true, ends);
}

}  // namespace kivo::socket_peer
