/*
 * Finds the user behind a connected socket and compares it with the program's own. peer_uid takes
 * Unix credentials directly, but for TCP it turns the connection round and has tcp_socket_owner
 * look up the far end's socket, first through socket diagnostics, then through the text tables.
 * Every failure ends as an empty optional, which is_own_user refuses.
 */
#include "support/socket_peer/peer_user.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/socket_peer/socket_diag.hpp"
#include "support/socket_peer/socket_row.hpp"
#include "support/socket_peer/socket_table.hpp"
#include "support/said_once.hpp"
#include "support/user_namespace.hpp"

namespace kivo::socket_peer {

std::optional<uid_t> tcp_socket_owner(const TcpEnds& ends) {
  const DiagAnswer answer = ask_socket_diag(ends);
  switch (answer.kind) {
    case DiagAnswer::Kind::Found:
      return row_owner(answer.row);
    // Absent is a final answer, so the slower tables are read only when diagnostics are
    // unavailable.
    case DiagAnswer::Kind::Absent:
      return std::nullopt;
    case DiagAnswer::Kind::Unavailable:
      break;
  }
  // Without socket diagnostics the text tables still tell, more slowly; the same rows name nobody.
  const auto row = system_table_row(ends);
  return row ? row_owner(*row) : std::nullopt;
}

std::optional<uid_t> peer_uid(int fd) {
  sockaddr_storage ours{}, theirs{};
  socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0) return std::nullopt;
  if (ours.ss_family == AF_UNIX) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
  }
  if ((ours.ss_family != AF_INET && ours.ss_family != AF_INET6) ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0 || theirs.ss_family != ours.ss_family)
    return std::nullopt;
  // The far side's socket is listed under its owner: the client's user, or for a client the
  // listener's owner (an accepted socket belongs to whoever listens).
  if (ours.ss_family == AF_INET) {
    const auto& near = reinterpret_cast<const sockaddr_in&>(ours);
    const auto& far = reinterpret_cast<const sockaddr_in&>(theirs);
    // The ends are swapped because the far socket lists its own address first: for a client at
    // port 50000 connected to our port 8080, local is 50000 and remote is 8080. Ports stay in
    // network byte order.
    return tcp_socket_owner(TcpEnds{far.sin_addr, far.sin_port, near.sin_addr, near.sin_port});
  }
  const auto& near = reinterpret_cast<const sockaddr_in6&>(ours);
  const auto& far = reinterpret_cast<const sockaddr_in6&>(theirs);
  return tcp_socket_owner(TcpEnds{far.sin6_addr, far.sin6_port, near.sin6_addr, near.sin6_port});
}

bool is_own_user(std::optional<uid_t> peer) {
  if (!peer || *peer != ::geteuid()) return false;
  // Tested after the uid comparison, so a peer with a different uid is refused without the note
  // being said.
  if (support::own_uid_mapped()) return true;
  support::say_once(support::unmapped_user_note("connections") + " and none is served; " + support::map_user_advice());
  return false;
}

}  // namespace kivo::socket_peer
