// Which hosts lead back to this machine: loopback however it is written, the machine's own
// addresses and the ranges it routes to itself, which the system reaches through loopback as well.
#include "support/socket_peer/this_machine.hpp"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "held_name_server.hpp"
#include "private_network.hpp"

namespace kivo::socket_peer {
namespace {

in6_addr ip(const char* text) {
  const auto parsed = parse_ip(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(in6_addr{});
}

TEST(ThisMachine, LoopbackInEveryFormAndTheMachinesOwnAddressesLeadHere) {
  // The machine's own addresses for the table: a LAN address of each family.
  const std::vector<in6_addr> own = {ip("192.0.2.2"), ip("fd00::2")};
  struct Case {
    const char* host;
    bool here;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"[::1]", true},
      {"0:0:0:0:0:0:0:1", true},
      {"[::ffff:127.0.0.2]", true},
      {"[::ffff:7f00:3]", true},
      {"[0:0:0:0:0:ffff:127.0.0.4]", true},
      {"0.0.0.0", true},
      {"[::]", true},
      {"[::ffff:0.0.0.0]", true},
      {"192.0.2.2", true},
      {"[::ffff:192.0.2.2]", true},
      {"[::ffff:c000:202]", true},
      {"[fd00::2]", true},
      {"[fd00:0:0::2%25eth0]", true},
      {"192.0.2.3", false},
      {"128.0.0.1", false},
      {"[::ffff:8.8.8.8]", false},
      {"[fd00::3]", false},
  };
  for (const Case& c : cases) {
    const auto address = parse_ip(c.host);
    ASSERT_TRUE(address.has_value()) << c.host;
    EXPECT_EQ(leads_to_this_machine(*address, own), c.here) << c.host;
  }
  EXPECT_FALSE(parse_ip("example.com").has_value());
  EXPECT_FALSE(parse_ip("[127.0.0.1]x").has_value());
}

TEST(ThisMachine, NamesLeadHereByTheirSpellingOrWhatTheyResolveTo) {
  struct Case {
    const char* host;
    bool here;
  } by_spelling[] = {
      {"localhost", true}, {"LOCALHOST.", true}, {"api.localhost", true},
      {"notlocalhost", false}, {"localhost.example.com", false}, {"example.com", false}, {"", false},
  };
  for (const Case& c : by_spelling)
    EXPECT_EQ(where_host_leads(c.host, false), c.here ? HostPlace::ThisMachine : HostPlace::Elsewhere) << c.host;

  // Every address an interface holds, written as the host itself.
  for (const in6_addr& address : interface_addresses()) {
    char text[INET6_ADDRSTRLEN] = {0};
    ASSERT_NE(::inet_ntop(AF_INET6, &address, text, sizeof text), nullptr);
    EXPECT_EQ(where_host_leads(std::string("[") + text + "]", false), HostPlace::ThisMachine) << text;
  }
}

// In a network of the test's own: a range routed to this machine that no interface holds, and a
// name server that answers some names late, fails others and knows no more.
TEST(ThisMachine, AnAddressRoutedHereLeadsHereAndANameWithoutATimelyAnswerIsUnknown) {
  if (!test::can_make_private_network()) GTEST_SKIP() << "making a network namespace needs root";
  const std::string said = test::in_private_network({{"198.51.100.0", 24}, {"2001:db8:5::", 64}}, [] {
    const test::HeldNameServer names({{"late.kivo.test", "198.51.100.7", test::HeldNameServer::Answer::held},
                                      {"routed.kivo.test", "198.51.100.8", test::HeldNameServer::Answer::at_once},
                                      {"far.kivo.test", "203.0.113.9", test::HeldNameServer::Answer::at_once},
                                      {"broken.kivo.test", "", test::HeldNameServer::Answer::failure}});
    if (!names.started()) return std::string("the name server did not start");
    struct Case {
      const char* host;
      HostPlace place;
    } cases[] = {
        {"198.51.100.7", HostPlace::ThisMachine},
        {"[::ffff:198.51.100.200]", HostPlace::ThisMachine},
        {"[2001:db8:5::9]", HostPlace::ThisMachine},
        {"198.51.101.7", HostPlace::Elsewhere},
        {"[2001:db8:6::9]", HostPlace::Elsewhere},
        {"routed.kivo.test", HostPlace::ThisMachine},
        {"far.kivo.test", HostPlace::Elsewhere},
        {"nowhere.kivo.test", HostPlace::Elsewhere},  // no such name
        {"broken.kivo.test", HostPlace::Unknown},     // the name server failed
        {"late.kivo.test", HostPlace::Unknown},       // held past the bound
        {"late.kivo.test", HostPlace::ThisMachine},   // a later lookup is answered
    };
    for (const Case& c : cases) EXPECT_EQ(where_host_leads(c.host, true), c.place) << c.host;
    return std::string(::testing::Test::HasFailure() ? "the checks above failed" : "");
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::socket_peer
