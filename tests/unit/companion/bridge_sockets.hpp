#pragma once
// Plain client sockets for the bridge tests: no code of the bridge itself, so a fault there shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kivo::agent_bridge::testing {

inline int connect_tcp(unsigned short port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An IPv6 socket speaking to 127.0.0.1 (as ::ffff:127.0.0.1): the kernel lists it in the IPv6 table.
inline int connect_tcp_over_ipv6(unsigned short port) {
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(port);
  addr.sin6_addr.s6_addr[10] = addr.sin6_addr.s6_addr[11] = 0xff;
  addr.sin6_addr.s6_addr[12] = 127;
  addr.sin6_addr.s6_addr[15] = 1;
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listener on a free port of 127.0.0.1, or -1. With `defer_accept` the kernel holds each
// connection half-open until its first byte arrives.
inline int listen_loopback(int backlog, unsigned short* port, bool defer_accept = false) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int seconds = 30;
  socklen_t len = sizeof addr;
  if ((defer_accept && ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// A runtime directory of this user's (mode 0700 unless told otherwise), as the session gives each
// user, with the path of the bridge's private socket in it.
struct RuntimeDir {
  explicit RuntimeDir(mode_t mode = 0700) {
    char pattern[] = "/tmp/kivo-runtime-XXXXXX";
    path = ::mkdtemp(pattern);
    ::chmod(path.c_str(), mode);
    socket = path + "/kivo-agent-bridge.sock";
  }
  ~RuntimeDir() {
    ::unlink(socket.c_str());
    ::rmdir(path.c_str());
  }
  RuntimeDir(const RuntimeDir&) = delete;
  RuntimeDir& operator=(const RuntimeDir&) = delete;
  std::string path, socket;
};

inline int connect_unix_path(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything until the peer closes, or until nothing arrived for `quiet_ms`.
inline std::string read_all(int fd, int quiet_ms = 5000) {
  std::string out;
  char buf[512];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

inline std::string exchange_on(int fd, const std::string& request) {
  if (fd < 0) return "connect failed";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = read_all(fd);
  ::close(fd);
  return reply;
}

inline std::string round_trip(unsigned short port, const std::string& request) {
  return exchange_on(connect_tcp(port), request);
}

}  // namespace kivo::agent_bridge::testing
