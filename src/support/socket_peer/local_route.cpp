#include "support/socket_peer/local_route.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kivo::socket_peer {
namespace {

bool ask_on(int link, const in6_addr& address) {
  const bool ipv4 = IN6_IS_ADDR_V4MAPPED(&address);
  const unsigned char* bytes = ipv4 ? &address.s6_addr[12] : address.s6_addr;
  const unsigned length = ipv4 ? 4 : 16;
  struct {
    nlmsghdr header;
    rtmsg route;
    alignas(RTA_ALIGNTO) char destination[RTA_SPACE(16)];
  } message{};
  constexpr std::uint32_t kSequence = 1;
  auto* attribute = reinterpret_cast<rtattr*>(message.destination);
  attribute->rta_type = RTA_DST;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
  std::memcpy(RTA_DATA(attribute), bytes, length);
  message.header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(sizeof message.route) + RTA_SPACE(length));
  message.header.nlmsg_type = RTM_GETROUTE;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // the one route a connection there would take
  message.header.nlmsg_seq = kSequence;
  message.route.rtm_family = ipv4 ? AF_INET : AF_INET6;
  message.route.rtm_dst_len = static_cast<unsigned char>(length * 8);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do sent = ::sendto(link, &message, message.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(message.header.nlmsg_len)) return false;

  // The kernel answers while it takes the request: the reply is already queued.
  alignas(nlmsghdr) char reply[4096];
  ssize_t got;
  do got = ::recv(link, reply, sizeof reply, MSG_DONTWAIT);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  int left = static_cast<int>(got);
  for (auto* h = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_seq != kSequence) continue;
    // An error (no route: "network is unreachable") is no local route.
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
    return static_cast<const rtmsg*>(NLMSG_DATA(h))->rtm_type == RTN_LOCAL;
  }
  return false;
}

}  // namespace

bool routed_to_this_machine(const in6_addr& address) {
  const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (link < 0) return false;
  const bool local = ask_on(link, address);
  ::close(link);
  return local;
}

}  // namespace kivo::socket_peer
