#pragma once
// Who is at the other end of a bridge connection: only this user's own programs are served, and
// --notify speaks only to this user's own bridge.
#include <sys/types.h>

#include <optional>

namespace kivo::agent_bridge {

// The user running the other end of a connected stream: the kernel's credentials for a Unix
// socket; for loopback TCP the owner of the far end's socket, asked of the kernel by the exact
// addresses. Nothing when it cannot be told (the far end already closed, not yet accepted, gone).
std::optional<uid_t> peer_uid(int fd);

}  // namespace kivo::agent_bridge
