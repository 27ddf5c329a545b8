#include "support/socket_peer/server_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <string_view>
#include <thread>

#include "support/files.hpp"
#include "support/socket_peer/peer_user.hpp"
#include "support/socket_peer/this_machine.hpp"
#include "support/user_namespace.hpp"

namespace kivo::socket_peer {
namespace {

constexpr uid_t kDefaultFirstLoginUid = 1000;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The system connects a socket aimed at the unspecified address (0.0.0.0, ::, ::ffff:0.0.0.0) to
// loopback, where the server's socket lists it; a client may still report the address it aimed at.
void aimed_at_any_is_loopback(in6_addr& server) {
  if (IN6_IS_ADDR_UNSPECIFIED(&server)) server = in6addr_loopback;
  else if (IN6_IS_ADDR_V4MAPPED(&server) && server.s6_addr32[3] == htonl(INADDR_ANY)) server.s6_addr32[3] = htonl(INADDR_LOOPBACK);
}

// The two ends as the server's socket lists them (its own end first), when both are IP addresses.
std::optional<TcpEnds> server_side(const ClientConnection& c) {
  const auto server = parse_ip(c.server_ip);
  const auto client = parse_ip(c.client_ip);
  if (!server || !client) return std::nullopt;
  const auto port = [](int p) { return htons(static_cast<std::uint16_t>(p)); };
  TcpEnds ends(*server, port(c.server_port), *client, port(c.client_port));
  aimed_at_any_is_loopback(ends.local);
  return ends;
}

// "127.0.0.1:11434", "[::1]:11434".
std::string describe(const ClientConnection& c) {
  const bool ipv6 = c.server_ip.find(':') != std::string::npos;
  return (ipv6 ? "[" + c.server_ip + "]" : c.server_ip) + ":" + std::to_string(c.server_port);
}

// The server's side of a fresh loopback connection can still be on its way into the listener's
// queue when the client's side is already connected; it is asked again for a short while.
std::optional<uid_t> server_uid(const TcpEnds& ends) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    if (const auto owner = tcp_socket_owner(ends)) return owner;
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

uid_t first_login_uid(const std::string& login_defs) {
  std::string_view rest = login_defs;
  uid_t found = kDefaultFirstLoginUid;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (line.substr(0, 7) != "UID_MIN" || line.size() == 7 || !is_blank(line[7])) continue;
    line.remove_prefix(7);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [after, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    std::string_view tail(after, static_cast<std::size_t>(line.data() + line.size() - after));
    while (!tail.empty() && is_blank(tail.front())) tail.remove_prefix(1);
    // The last valid setting wins, as the account tools read it; a value they would not take is skipped.
    if (ec == std::errc() && after != line.data() && (tail.empty() || tail.front() == '#')) found = value;
  }
  return found;
}

uid_t first_login_uid() {
  const auto text = support::read_file_bounded("/etc/login.defs", 256 * 1024);
  return text.ok() ? first_login_uid(*text) : kDefaultFirstLoginUid;
}

ServerOwner judge_server_owner(std::optional<uid_t> owner, uid_t own, uid_t first_login,
                               std::optional<uid_t> ambiguous) {
  if (!owner || (ambiguous && *owner == *ambiguous)) return ServerOwner::Unknown;
  if (*owner == own || *owner == 0 || *owner < first_login) return ServerOwner::Trusted;
  return ServerOwner::AnotherUser;
}

std::optional<std::string> refuse_local_server(const ClientConnection& connection) {
  const auto ends = server_side(connection);
  // Not an IP connection (a Unix socket the user named): the file's own permissions decide. A
  // server elsewhere is no local user's.
  if (!ends || !leads_to_this_machine(ends->local)) return std::nullopt;
  const std::string far = describe(connection);
  const auto owner = server_uid(*ends);
  const uid_t own = ::geteuid();
  const auto ambiguous = support::ambiguous_owner_uid();
  switch (judge_server_owner(owner, own, first_login_uid(), ambiguous)) {
    case ServerOwner::Trusted:
      return std::nullopt;
    case ServerOwner::AnotherUser:
      return "the server at " + far + " belongs to another user (uid " + std::to_string(*owner) +
             "); nothing was sent to it";
    case ServerOwner::Unknown:
      break;
  }
  std::string why = "could not tell which user runs the server at " + far + "; nothing was sent to it";
  if (owner && ambiguous && *ambiguous == own)
    why += " (this user namespace maps the program's user to the overflow uid, which every user it does not map "
           "shows as: map the user to another uid, unshare -c or unshare -r)";
  else if (owner && ambiguous)
    why += " (this user namespace does not map the users who run servers: run the program with its user mapped, "
           "unshare -c or unshare -r)";
  return why;
}

}  // namespace kivo::socket_peer
