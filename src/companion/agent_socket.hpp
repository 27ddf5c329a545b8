#pragma once
// Socket plumbing shared by the bridge's listeners and its --notify client.
#include <sys/un.h>

#include <chrono>
#include <string>
#include <string_view>

namespace kivo::agent_bridge {

// False when the path does not fit a Unix socket address.
bool fill_unix_address(const std::string& path, sockaddr_un& addr);

// A connected stream, or -1.
int connect_unix(const std::string& path);
int connect_loopback_tcp(unsigned short port);

// Writes all of `data` before `deadline`; false when the peer or the deadline stopped it.
bool send_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

}  // namespace kivo::agent_bridge
