// Which hosts lead back to this machine: loopback however it is written, and the machine's own
// addresses, which the system reaches through loopback as well.
#include "support/socket_peer/this_machine.hpp"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  for (const Case& c : by_spelling) EXPECT_EQ(host_leads_to_this_machine(c.host, false), c.here) << c.host;
  // A name no resolver answers for leads nowhere, within the resolver's bound.
  EXPECT_FALSE(host_leads_to_this_machine("kivo-no-such-host.invalid", true));

  // Every address an interface holds, written as the host itself.
  for (const in6_addr& address : interface_addresses()) {
    char text[INET6_ADDRSTRLEN] = {0};
    ASSERT_NE(::inet_ntop(AF_INET6, &address, text, sizeof text), nullptr);
    EXPECT_TRUE(host_leads_to_this_machine(std::string("[") + text + "]", false)) << text;
  }
}

}  // namespace
}  // namespace kivo::socket_peer
