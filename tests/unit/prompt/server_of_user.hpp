#pragma once
// A chat server on 127.0.0.1 run by a user of the test's choosing (a forked child that becomes
// that uid; root only): it answers every request read whole with one canned reply and counts every
// byte that reached it. The child makes no allocation: the test process may hold threads.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "other_user.hpp"

namespace kivo::test {

class ServerOfUser {
 public:
  // Starts the server as `uid`, on 127.0.0.1 or on every address of the machine (IPv4 and IPv6,
  // as a server bound to 0.0.0.0 and [::]); false when it could not be (not root, no such uid).
  bool start(uid_t uid, const std::string& reply, bool everywhere = false) {
    reply_ = reply;
    const char* bytes = reply_.data();
    const std::size_t size = reply_.size();
    const bool started = child_.start(uid, [bytes, size, everywhere](int from_parent, int to_parent) {
      return serve(from_parent, to_parent, bytes, size, everywhere);
    });
    in_port_t port = 0;
    if (!started || ::read(child_.from_child, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) return false;
    port_ = ntohs(port);
    return true;
  }
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  // Stops the server; the bytes that reached it, or -1 when it failed.
  long long finish() {
    (void)!::write(child_.to_child, "s", 1);
    long long received = -1;
    if (::read(child_.from_child, &received, sizeof received) != static_cast<ssize_t>(sizeof received)) received = -1;
    return child_.finish() == 0 ? received : -1;
  }

 private:
  // Reads one request (a head, then as many body bytes as Content-Length says) or up to the client's end.
  static void answer(int fd, const char* reply, std::size_t reply_size, long long& received) {
    static char request[1 << 16];
    std::size_t have = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::read(fd, request + have, sizeof request - 1 - have);
      if (n <= 0) return;
      received += n;
      have += static_cast<std::size_t>(n);
      request[have] = '\0';
      const char* end = std::strstr(request, "\r\n\r\n");
      if (!end) continue;
      const char* length = strcasestr(request, "\r\ncontent-length:");
      const std::size_t body = length && length < end ? std::strtoul(length + 17, nullptr, 10) : 0;
      if (have >= static_cast<std::size_t>(end + 4 - request) + body || have == sizeof request - 1) break;
    }
    (void)!::write(fd, reply, reply_size);
  }

  // A listener on 127.0.0.1, or on [::] taking IPv4 too; its port, or -1.
  static int listen_on(bool everywhere, in_port_t* port) {
    const int listener = ::socket(everywhere ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (everywhere) {
      const int no = 0;
      ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
      auto& address = reinterpret_cast<sockaddr_in6&>(storage);
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_any;
      length = sizeof address;
    } else {
      auto& address = reinterpret_cast<sockaddr_in&>(storage);
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof address;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(listener, address, length) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, address, &length) != 0) {
      ::close(listener);
      return -1;
    }
    *port = everywhere ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port : reinterpret_cast<sockaddr_in&>(storage).sin_port;
    return listener;
  }

  static int serve(int from_parent, int to_parent, const char* reply, std::size_t reply_size, bool everywhere) {
    in_port_t port = 0;
    const int listener = listen_on(everywhere, &port);
    if (listener < 0) return 2;
    (void)!::write(to_parent, &port, sizeof port);
    long long received = 0;
    for (;;) {
      pollfd p[2] = {{listener, POLLIN, 0}, {from_parent, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) return 3;
      if (p[1].revents) break;
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      answer(fd, reply, reply_size, received);
      ::close(fd);
    }
    (void)!::write(to_parent, &received, sizeof received);
    return 0;
  }

  kivo::testing::ChildAs child_;
  std::string reply_;
  int port_ = 0;
};

}  // namespace kivo::test
