// Who is at the other end of a loopback connection over IPv6, and whom the program counts as its
// own user (the rule the agent bridge and the headless page host share).
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "other_user.hpp"
#include "support/socket_peer/peer_user.hpp"
#include "support/socket_peer/server_owner.hpp"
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

// Inside a user namespace that maps nobody, the program's own uid and every other user's read as the
// same overflow uid; one that maps the user to the overflow uid itself shows every unmapped user as
// the user. Another user's connection must not pass for the user's, and none does.
TEST(PeerUser, InAUserNamespaceWhereUsersReadAlikeNoConnectionIsTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's connection needs root";
  in_port_t port = 0;
  const int listener = listen_ipv6_loopback(&port);
  if (listener < 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
  struct Case {
    const char* name;
    std::string uid_map;  // written by the child for itself; empty: no map
    std::string said;
  } cases[] = {
      {"no map", "",
       "kivo-tovli: this user namespace does not map the user who runs the program, so its connections cannot be "
       "told from other users' and none is served; run it with the user mapped (unshare -c, or unshare -r)\n"},
      {"the user mapped to the overflow uid", "65534 " + std::to_string(::geteuid()) + " 1\n",
       "kivo-tovli: this user namespace maps the user who runs the program to the overflow uid (65534), which every "
       "user it does not map shows as, so its connections cannot be told from other users' and none is served; map "
       "the user to another uid (unshare -c, or unshare -r)\n"},
  };
  for (const Case& c : cases) {
    // The connections wait in the listener's queue; the child that takes them enters the namespace first.
    const uid_t other = kivo::testing::unused_uid();
    kivo::testing::ChildAs stranger;
    ASSERT_TRUE(kivo::testing::connect_as(stranger, other, [port] { return connect_ipv6_loopback(port); }));
    const int own_client = connect_ipv6_loopback(port);
    ASSERT_GE(own_client, 0);
    int report[2], said[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(said[1], 2);
      if (::unshare(CLONE_NEWUSER) != 0) ::_exit(3);
      if (!c.uid_map.empty()) {
        const int map = ::open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
        if (map < 0 || ::write(map, c.uid_map.data(), c.uid_map.size()) != static_cast<ssize_t>(c.uid_map.size()))
          ::_exit(4);
        ::close(map);
      }
      char verdicts[2];
      for (char& verdict : verdicts) {
        const int fd = ::accept(listener, nullptr, nullptr);
        const auto peer = peer_uid(fd);
        verdict = !peer ? '?' : is_own_user(peer) ? 'o' : 'x';
      }
      (void)!::write(report[1], verdicts, sizeof verdicts);
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(said[1]);
    char verdicts[3] = {0};
    const ssize_t got = ::read(report[0], verdicts, 2);
    const int status = kivo::testing::exit_status(child);
    std::string stderr_text;
    char buffer[512];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) stderr_text.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(stranger.finish(), 0) << c.name;
    for (const int fd : {own_client, report[0], said[0]}) ::close(fd);
    if (status == 3) {
      ::close(listener);
      GTEST_SKIP() << "this machine allows no new user namespace";
    }
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(got, 2) << c.name;
    EXPECT_STREQ(verdicts, "xx") << c.name << ": both the stranger's and the user's own connection are refused";
    EXPECT_EQ(stderr_text, c.said) << c.name;
  }
  ::close(listener);
}

// Servers on loopback: the user's, root's and system accounts' are trusted; another login
// account's is not, and neither is an owner that cannot be told.
TEST(ServerOwner, TrustsTheUserRootAndSystemAccountsOnly) {
  constexpr uid_t own = 1500, first_login = 1000, overflow = 65534;
  struct Case {
    const char* who;
    std::optional<uid_t> owner;
    std::optional<uid_t> unmapped;
    ServerOwner verdict;
  } cases[] = {
      {"the user", own, std::nullopt, ServerOwner::Trusted},
      {"root", 0, std::nullopt, ServerOwner::Trusted},
      {"a system account", 999, std::nullopt, ServerOwner::Trusted},
      {"the first login account", first_login, std::nullopt, ServerOwner::AnotherUser},
      {"a login account past the usual range", 61000, std::nullopt, ServerOwner::AnotherUser},
      {"nobody, where it is a real account", overflow, std::nullopt, ServerOwner::AnotherUser},
      {"a user the namespace does not map", overflow, overflow, ServerOwner::Unknown},
      {"gone", std::nullopt, std::nullopt, ServerOwner::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(judge_server_owner(c.owner, own, first_login, c.unmapped), c.verdict) << c.who;
  EXPECT_EQ(judge_server_owner(overflow, overflow, first_login, overflow), ServerOwner::Unknown)
      << "a namespace that maps the user to the overflow uid shows every unmapped owner as the user";

  struct Defs {
    const char* text;
    uid_t first;
  } defs[] = {
      {"", 1000},
      {"# UID_MIN 5\nUID_MAX 60000\n", 1000},
      {"UID_MIN\t\t 2000\nSYS_UID_MAX 1999\n", 2000},
      {"UID_MIN 500 # older layout\n", 500},
      {"UID_MIN 2000\nUID_MIN 3000\n", 3000},
      {"UID_MIN 2000\nUID_MIN lots\nUID_MINIMUM 7\n", 2000},
  };
  for (const Defs& d : defs) EXPECT_EQ(first_login_uid(d.text), d.first) << d.text;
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
