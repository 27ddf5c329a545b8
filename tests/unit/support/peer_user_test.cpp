// Who is at the other end of a loopback connection over IPv6, and whom the program counts as its
// own user (the rule the agent bridge and the headless page host share).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "other_user.hpp"
#include "support/socket_peer/peer_user.hpp"
#include "support/socket_peer/socket_table.hpp"

namespace kivo::socket_peer {
namespace {

// A listener on [::1] (an ephemeral port), or -1 where the machine has no IPv6 loopback.
int listen_ipv6_loopback(in_port_t* port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = address.sin6_port;
  return fd;
}

int connect_ipv6_loopback(in_port_t port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = port;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PeerUser, OnlyTheProgramsOwnUserIsItsOwn) {
  const uid_t own = ::geteuid();
  struct Case {
    const char* who;
    std::optional<uid_t> peer;
    bool own;
  } cases[] = {
      {"this user", own, true},
      {"another user", own + 1, false},
      {"a peer that cannot be told", std::nullopt, false},
      {"root, unless the program runs as root", 0, own == 0},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_user(c.peer), c.own) << c.who;
}

TEST(PeerUser, NamesTheUserOfAnIpv6LoopbackPeer) {
  in_port_t port = 0;
  const int listener = listen_ipv6_loopback(&port);
  if (listener < 0) GTEST_SKIP() << "no IPv6 loopback on this machine";

  const int client = connect_ipv6_loopback(port);
  ASSERT_GE(client, 0);
  const int served = ::accept(listener, nullptr, nullptr);
  EXPECT_EQ(peer_uid(served), std::optional<uid_t>(::geteuid())) << "a listener asking about its client";
  EXPECT_EQ(peer_uid(client), std::optional<uid_t>(::geteuid())) << "a client asking about the listener";
  ::close(client);
  ::close(served);

  if (::geteuid() == 0) {
    const uid_t other = kivo::testing::unused_uid();
    kivo::testing::ChildAs stranger;
    ASSERT_TRUE(kivo::testing::connect_as(stranger, other, [port] { return connect_ipv6_loopback(port); }));
    const int from_stranger = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(peer_uid(from_stranger), std::optional<uid_t>(other));
    EXPECT_FALSE(is_own_user(peer_uid(from_stranger)));
    EXPECT_EQ(stranger.finish(), 0);
    ::close(from_stranger);
  }
  ::close(listener);
}

// Where socket diagnostics cannot be asked, the tcp6 table names an IPv6 socket by all 16 bytes
// of its addresses, and an IPv6 socket speaking to an IPv4 address by ::ffff:a.b.c.d.
TEST(PeerUser, TheIpv6TextTableNamesASocketByItsWholeAddresses) {
  char path[] = "/tmp/kivo-tcp6-table-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    std::ofstream table(path);
    table << "  sl  local_address                         remote_address                        st tx_queue rx_queue "
             "tr tm->when retrnsmt   uid  timeout inode\n"
             // [::1]:40000 to [::1]:27431, then ::ffff:127.0.0.1:40001 to ::ffff:127.0.0.1:27431
             "   0: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:6B27 01 00000000:00000000 "
             "00:00000000 00000000  1001        0 50000 1\n"
             "   1: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:6B27 01 00000000:00000000 "
             "00:00000000 00000000  1002        0 50001 1\n";
  }
  in_addr ipv4_loopback{};
  ipv4_loopback.s_addr = htonl(INADDR_LOOPBACK);
  const TcpEnds native(in6addr_loopback, htons(40000), in6addr_loopback, htons(27431));
  const TcpEnds mapped(ipv4_loopback, htons(40001), ipv4_loopback, htons(27431));
  EXPECT_FALSE(native.ipv4());
  EXPECT_TRUE(mapped.ipv4());

  const auto native_row = table_row(path, true, native);
  ASSERT_TRUE(native_row.has_value());
  EXPECT_EQ(row_owner(*native_row), std::optional<uid_t>(1001));
  const auto mapped_row = table_row(path, true, mapped);
  ASSERT_TRUE(mapped_row.has_value());
  EXPECT_EQ(row_owner(*mapped_row), std::optional<uid_t>(1002));
  EXPECT_FALSE(table_row(path, true, TcpEnds(in6addr_loopback, htons(40001), in6addr_loopback, htons(27431))));
  EXPECT_FALSE(table_row(path, false, native)) << "the IPv4 table holds no IPv6 socket";
  ::unlink(path);
}

}  // namespace
}  // namespace kivo::socket_peer
