/*
 * Opens and writes bridge streams against one absolute deadline, so retries and partial progress
 * do not extend the time allowed. connect_unix() and connect_loopback_tcp() only build an address;
 * connect_to() does the waiting for both and owns the descriptor until it returns it, closing it
 * on each failure. millis_until() turns the deadline into a timeout for each poll().
 */
#include "companion/agent_bridge/agent_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kivo::agent_bridge {
namespace {

using Clock = std::chrono::steady_clock;

bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Connects without blocking past `deadline`, then hands back a blocking stream.
int connect_to(int family, const sockaddr* addr, socklen_t len, SteadyTime deadline) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, addr, len) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && family == AF_UNIX && Clock::now() < deadline) {
      // A Unix listener with a full queue: ask again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, millis_until(deadline));
    while (ready < 0 && errno == EINTR);
    // Becoming writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t error_len = sizeof error;
    if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_len) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
    break;
  }
  if (!set_blocking(fd, true)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int millis_until(SteadyTime deadline) {
  // Rounded up, so 0.3 ms left gives 1 and not a 0 that would make callers spin; the cap keeps
  // distant deadlines within an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool fill_unix_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, which keeps a terminating zero from the memset: Linux's 108-byte
  // sun_path takes at most 107 bytes.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int connect_unix(const std::string& path, SteadyTime deadline) {
  sockaddr_un addr{};
  if (!fill_unix_address(path, addr)) return -1;
  return connect_to(AF_UNIX, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, deadline);
}

int connect_loopback_tcp(unsigned short port, SteadyTime deadline) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect_to(AF_INET, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, deadline);
}

bool send_all(int fd, std::string_view data, SteadyTime deadline) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // Checked on each round, since a peer that keeps taking a few bytes would let poll() succeed
    // even with a zero timeout.
    if (Clock::now() >= deadline) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT matters
    // because connect_to() hands out blocking streams, where a large send could outlast the
    // deadline.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kivo::agent_bridge
