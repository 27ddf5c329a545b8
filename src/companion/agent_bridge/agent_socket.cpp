#include "companion/agent_bridge/agent_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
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

// The socket tables write an address as raw 32-bit words in host order and the port as a number.
std::string proc_tcp_address(const sockaddr_in& a) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(a.sin_port)));
  return text;
}

// The same endpoint as an IPv6 socket connected to an IPv4 address lists it: ::ffff:a.b.c.d.
std::string proc_tcp6_mapped_address(const sockaddr_in& a) {
  in6_addr mapped{};
  mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
  std::memcpy(&mapped.s6_addr[12], &a.sin_addr.s_addr, 4);
  std::uint32_t words[4];
  std::memcpy(words, mapped.s6_addr, sizeof words);
  char text[40];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", static_cast<unsigned>(words[0]),
                static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]), static_cast<unsigned>(words[3]),
                static_cast<unsigned>(ntohs(a.sin_port)));
  return text;
}

// The uid of the socket whose local end is `local` and remote end `remote`, from one socket table.
std::optional<uid_t> table_socket_uid(const char* table_path, const std::string& local, const std::string& remote) {
  std::FILE* table = std::fopen(table_path, "re");
  if (!table) return std::nullopt;
  std::optional<uid_t> found;
  char line[512];
  while (!found && std::fgets(line, sizeof line, table)) {
    char l[64], r[64];
    unsigned state = 0, uid = 0;
    // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid ..."
    if (std::sscanf(line, " %*u: %63s %63s %x %*s %*s %*s %u", l, r, &state, &uid) != 4) continue;
    if (local == l && remote == r) found = static_cast<uid_t>(uid);
  }
  std::fclose(table);
  return found;
}

// A loopback peer may use an IPv4 socket or an IPv6 one speaking to the IPv4 address.
std::optional<uid_t> tcp_socket_uid(const sockaddr_in& local, const sockaddr_in& remote) {
  if (auto uid = table_socket_uid("/proc/net/tcp", proc_tcp_address(local), proc_tcp_address(remote))) return uid;
  return table_socket_uid("/proc/net/tcp6", proc_tcp6_mapped_address(local), proc_tcp6_mapped_address(remote));
}

}  // namespace

int millis_until(SteadyTime deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool fill_unix_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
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
  if (ours.ss_family != AF_INET || ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0)
    return std::nullopt;
  // The far side's socket is listed under its owner: the client's user, or for a client the
  // listener's owner (an accepted socket belongs to whoever listens).
  return tcp_socket_uid(reinterpret_cast<const sockaddr_in&>(theirs), reinterpret_cast<const sockaddr_in&>(ours));
}

bool send_all(int fd, std::string_view data, SteadyTime deadline) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    if (Clock::now() >= deadline) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kivo::agent_bridge
