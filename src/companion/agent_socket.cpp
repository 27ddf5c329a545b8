/*
 * Small socket helpers shared by the bridge's client and server: filling a Unix address,
 * connecting to either transport, and sending a whole buffer before a deadline. The connect
 * functions return a descriptor the caller must close, or -1.
 */
#include "companion/agent_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kivo::agent_bridge {
namespace {

int connect_to(int family, const sockaddr* addr, socklen_t len) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, addr, len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool fill_unix_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // One byte must remain for the terminator that the memset left: Linux has 108 bytes here, so 107
  // is the longest path.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int connect_unix(const std::string& path) {
  sockaddr_un addr{};
  if (!fill_unix_address(path, addr)) return -1;
  return connect_to(AF_UNIX, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

int connect_loopback_tcp(unsigned short port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect_to(AF_INET, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

// Sends piece by piece, as send may take only part of the data. On false, some bytes may already
// have gone out.
bool send_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
    // process by default.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kivo::agent_bridge
