/*
 * Carries one netlink exchange on a socket of its own, closed before the result is judged, so no
 * reply to an earlier request can be waiting on it.
 */
#include "support/socket_peer/netlink_request.hpp"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kivo::socket_peer {

std::optional<std::size_t> ask_kernel(int protocol, const void* request, std::size_t size, char* reply,
                                      std::size_t capacity) {
  const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  if (link < 0) return std::nullopt;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do sent = ::sendto(link, request, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  while (sent < 0 && errno == EINTR);
  ssize_t got = 0;
  if (sent == static_cast<ssize_t>(size)) {
    do got = ::recv(link, reply, capacity, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
  }
  ::close(link);
  if (sent != static_cast<ssize_t>(size)) return std::nullopt;
  // A failed receive, such as EAGAIN when nothing is queued, counts as an empty answer; nullopt is
  // kept for a failed socket or send.
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace kivo::socket_peer
