#include "support/socket_peer/socket_diag.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "support/socket_peer/netlink_request.hpp"

namespace kivo::socket_peer {
namespace {

constexpr std::uint32_t state_bit(unsigned state) { return std::uint32_t{1} << state; }

// Only the states whose rows can name a user are asked for.
constexpr std::uint32_t kConnectedStates = state_bit(TCP_ESTABLISHED) | state_bit(TCP_FIN_WAIT1) |
                                           state_bit(TCP_FIN_WAIT2) | state_bit(TCP_CLOSE_WAIT) |
                                           state_bit(TCP_LAST_ACK) | state_bit(TCP_CLOSING);

// An IPv4 socket lists its address as a.b.c.d; an IPv6 one lists all 16 bytes, an IPv4 address
// it speaks to as ::ffff:a.b.c.d, which is how `want` holds it.
bool same_address(std::uint8_t family, const std::uint32_t (&listed)[4], const in6_addr& want) {
  if (family == AF_INET) return IN6_IS_ADDR_V4MAPPED(&want) && std::memcmp(&listed[0], &want.s6_addr[12], 4) == 0;
  return family == AF_INET6 && std::memcmp(listed, want.s6_addr, sizeof want.s6_addr) == 0;
}

// The kernel falls back to a listener on the local port when no connection has these ends: only
// a row with exactly the asked ends is the socket.
bool is_the_socket(const inet_diag_msg& msg, const TcpEnds& ends) {
  return msg.id.idiag_sport == ends.local_port && msg.id.idiag_dport == ends.remote_port &&
         same_address(msg.idiag_family, msg.id.idiag_src, ends.local) &&
         same_address(msg.idiag_family, msg.id.idiag_dst, ends.remote);
}

}  // namespace

DiagAnswer ask_socket_diag(const TcpEnds& ends) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  constexpr std::uint32_t kSequence = 1;
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket by its ends, never a dump of the table
  message.header.nlmsg_seq = kSequence;
  // Asked as IPv4 also finds an IPv6 socket speaking to an IPv4 address.
  message.request.sdiag_family = ends.ipv4() ? AF_INET : AF_INET6;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = kConnectedStates;
  message.request.id.idiag_sport = ends.local_port;
  message.request.id.idiag_dport = ends.remote_port;
  if (ends.ipv4()) {
    std::memcpy(&message.request.id.idiag_src[0], &ends.local.s6_addr[12], 4);
    std::memcpy(&message.request.id.idiag_dst[0], &ends.remote.s6_addr[12], 4);
  } else {
    std::memcpy(message.request.id.idiag_src, ends.local.s6_addr, sizeof ends.local.s6_addr);
    std::memcpy(message.request.id.idiag_dst, ends.remote.s6_addr, sizeof ends.remote.s6_addr);
  }
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  alignas(nlmsghdr) char reply[8192];
  const auto got = ask_kernel(NETLINK_SOCK_DIAG, &message, sizeof message, reply, sizeof reply);
  if (!got) return {};
  if (*got == 0) return {DiagAnswer::Kind::Absent, {}};

  int left = static_cast<int>(*got);
  for (auto* h = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_seq != kSequence) continue;
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return {};
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // "No such socket" is an answer; anything else means the diagnostics could not be asked.
      return {error->error == -ENOENT ? DiagAnswer::Kind::Absent : DiagAnswer::Kind::Unavailable, {}};
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    if (!is_the_socket(*msg, ends)) return {DiagAnswer::Kind::Absent, {}};
    return {DiagAnswer::Kind::Found, SocketRow{msg->idiag_state, msg->idiag_timer, msg->idiag_uid}};
  }
  return {DiagAnswer::Kind::Absent, {}};
}

}  // namespace kivo::socket_peer
