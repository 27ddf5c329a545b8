#pragma once
// Who is at the other end of a local connection. Anyone on the machine can reach a loopback port,
// so the program's own listeners (the agent bridge, the headless page host) serve only the user
// who runs the program, and --notify speaks only to that user's own bridge.
#include <sys/types.h>

#include <optional>

#include "support/socket_peer/socket_row.hpp"

namespace kivo::socket_peer {

// The user running the other end of a connected stream: the kernel's credentials for a Unix
// socket; for loopback TCP (IPv4 or IPv6) the owner of the far end's socket, asked of the kernel
// by the exact addresses. Nothing when it cannot be told (the far end already closed, not yet
// accepted, gone).
std::optional<uid_t> peer_uid(int fd);

// The owner of the TCP socket whose own end is `ends.local` and whose far end is `ends.remote`
// (for a client's connection: the listener's owner, asked with the server's end as `local`).
std::optional<uid_t> tcp_socket_owner(const TcpEnds& ends);

// Whether a peer is this program's own user: its effective uid, nothing else. Root is no
// exception either way: a program of root serves only root, and a user's program refuses root
// (whose programs could read the program's memory anyway, so nothing is kept from it). A peer
// that cannot be told is refused, and so is every peer inside a user namespace that does not map
// the program's own user or maps it to the overflow uid (there the user and every user the
// namespace does not map read as the same uid; the first refusal says so once on standard error).
bool is_own_user(std::optional<uid_t> peer);

}  // namespace kivo::socket_peer
