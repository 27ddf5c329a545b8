#pragma once
// Tests of what leads to this machine, in a network of their own: a forked child in new network
// and mount namespaces with loopback alone (up), the `local` routes the test names, and a resolver
// that asks only a name server the test runs on 127.0.0.1 there. Nothing leaves the machine: the
// namespace has no other interface and no route out. Needs root.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "private_tmp.hpp"

namespace kivo::test {

// A range the kernel delivers to this machine though no interface holds it, as
// `ip route add local <prefix>/<length> dev lo` makes one.
struct LocalRoute {
  const char* prefix;  // "198.51.100.0", "2001:db8:5::"
  int length;
};

namespace private_network_detail {

inline bool loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// Appends a route attribute to the request in `message`, whose header says how long it is.
inline void add_attribute(char* message, unsigned short type, const void* data, unsigned length) {
  auto* header = reinterpret_cast<nlmsghdr*>(message);
  auto* attribute = reinterpret_cast<rtattr*>(message + NLMSG_ALIGN(header->nlmsg_len));
  attribute->rta_type = type;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
  std::memcpy(RTA_DATA(attribute), data, length);
  header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_SPACE(length);
}

// `ip route add local <prefix>/<length> dev lo`, by netlink (the test needs no iproute2).
inline bool add_local_route(const LocalRoute& route) {
  unsigned char address[16];
  const bool ipv4 = ::inet_pton(AF_INET, route.prefix, address) == 1;
  if (!ipv4 && ::inet_pton(AF_INET6, route.prefix, address) != 1) return false;
  const unsigned index = ::if_nametoindex("lo");
  alignas(nlmsghdr) char message[256] = {};
  auto* header = reinterpret_cast<nlmsghdr*>(message);
  header->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  header->nlmsg_type = RTM_NEWROUTE;
  header->nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
  header->nlmsg_seq = 1;
  auto* wanted = static_cast<rtmsg*>(NLMSG_DATA(header));
  wanted->rtm_family = ipv4 ? AF_INET : AF_INET6;
  wanted->rtm_dst_len = static_cast<unsigned char>(route.length);
  wanted->rtm_table = RT_TABLE_MAIN;
  wanted->rtm_protocol = RTPROT_BOOT;
  wanted->rtm_scope = RT_SCOPE_HOST;
  wanted->rtm_type = RTN_LOCAL;
  add_attribute(message, RTA_DST, address, ipv4 ? 4 : 16);
  add_attribute(message, RTA_OIF, &index, sizeof index);
  const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (link < 0) return false;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool added = ::sendto(link, message, header->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
               static_cast<ssize_t>(header->nlmsg_len);
  alignas(nlmsghdr) char reply[1024];
  const ssize_t got = added ? ::recv(link, reply, sizeof reply, 0) : -1;
  const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
  added = got >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) && answer->nlmsg_type == NLMSG_ERROR &&
          static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error == 0;
  ::close(link);
  return added;
}

inline bool make_network(const std::vector<LocalRoute>& routes) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
  // The files bound below stay in this child's view; /tmp holds them out of the machine's.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount("kivo-test-tmp", "/tmp", "tmpfs", 0, "mode=1777") != 0) return false;
  if (!loopback_up()) return false;
  for (const LocalRoute& route : routes)
    if (!add_local_route(route)) return false;
  // One name server, waited for as long as the resolver allows and asked once, so that a lookup
  // the server holds stays unanswered; no name service but the hosts file and it.
  using private_tmp_detail::bind_text_over;
  return bind_text_over("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n") &&
         bind_text_over("/etc/nsswitch.conf", "hosts: files dns\n");
}

}  // namespace private_network_detail

// Runs `body` in the private network with `routes` added; returns what the child reported:
// empty when every check held.
inline std::string in_private_network(const std::vector<LocalRoute>& routes,
                                      const std::function<std::string()>& body) {
  return private_tmp_detail::in_child([&] { return private_network_detail::make_network(routes); }, body);
}

// Whether this machine lets a test make the private network (root, namespaces allowed).
inline bool can_make_private_network() {
  if (::geteuid() != 0) return false;
  return in_private_network({{"198.51.100.0", 24}}, [] { return std::string("ok"); }) == "ok";
}

}  // namespace kivo::test
