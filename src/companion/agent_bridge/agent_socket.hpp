#pragma once
// Socket plumbing shared by the bridge's listeners and its --notify client.
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <string>
#include <string_view>

namespace kivo::agent_bridge {

using SteadyTime = std::chrono::steady_clock::time_point;

// False when the path does not fit a Unix socket address.
bool fill_unix_address(const std::string& path, sockaddr_un& addr);

// A connected (blocking) stream, or -1 when the peer refused or `deadline` passed first; a listener
// whose queue is full is asked again until then instead of blocking.
int connect_unix(const std::string& path, SteadyTime deadline);
int connect_loopback_tcp(unsigned short port, SteadyTime deadline);

// Writes all of `data` before `deadline`; false when the peer or the deadline stopped it.
bool send_all(int fd, std::string_view data, SteadyTime deadline);

// Milliseconds left until `deadline` for poll(), never negative.
int millis_until(SteadyTime deadline);

}  // namespace kivo::agent_bridge
