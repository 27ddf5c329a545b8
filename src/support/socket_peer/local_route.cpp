/*
 * Asks the kernel which route it would pick for one address and reports whether that route has
 * type local. The request is a netlink header, a route message and one destination attribute laid
 * out back to back; ask_kernel carries it, and the first reply message with the matching sequence
 * number decides.
 */
#include "support/socket_peer/local_route.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

#include "support/socket_peer/netlink_request.hpp"

namespace kivo::socket_peer {

bool routed_to_this_machine(const in6_addr& address) {
  const bool ipv4 = IN6_IS_ADDR_V4MAPPED(&address);
  // A mapped address holds its IPv4 part in bytes 12 to 15, and an AF_INET lookup takes just those
  // four.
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
  // The buffer has room for an IPv6 address, so the length counts only what is used: 28 + 8 = 36
  // bytes for IPv4, 28 + 20 = 48 for IPv6.
  message.header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(sizeof message.route) + RTA_SPACE(length));
  message.header.nlmsg_type = RTM_GETROUTE;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // the one route a connection there would take
  message.header.nlmsg_seq = kSequence;
  message.route.rtm_family = ipv4 ? AF_INET : AF_INET6;
  message.route.rtm_dst_len = static_cast<unsigned char>(length * 8);

  alignas(nlmsghdr) char reply[4096];
  const auto got = ask_kernel(NETLINK_ROUTE, &message, message.header.nlmsg_len, reply, sizeof reply);
  if (!got) return false;
  int left = static_cast<int>(*got);
  for (auto* h = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_seq != kSequence) continue;
    // An error (no route: "network is unreachable") is no local route.
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
    return static_cast<const rtmsg*>(NLMSG_DATA(h))->rtm_type == RTN_LOCAL;
  }
  return false;
}

}  // namespace kivo::socket_peer
