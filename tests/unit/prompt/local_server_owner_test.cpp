// A model server on loopback is given the key, the prompt and the text only when the user trusts
// whoever runs it: the user, root or a system account; another login account's gets nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prompt/connection_test.hpp"
#include "prompt/streaming_engine.hpp"
#include "support/socket_peer/server_owner.hpp"
#include "support/socket_peer/this_machine.hpp"
#include "held_name_server.hpp"
#include "private_network.hpp"
#include "unit/prompt/fake_chat_server.hpp"
#include "unit/prompt/server_of_user.hpp"

namespace {

using namespace kivo::prompt_engine;
using kivo::test::FakeChatServer;
using kivo::test::ServerOfUser;

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" +
                            FakeChatServer::sse_delta("Sharper.") + "data: [DONE]\n\n";

ConnectionTestOptions limits() {
  ConnectionTestOptions o;
  o.limits = TransferLimits{Millis{5000}, Millis{0}, Millis{0}, Millis{10000}};
  return o;
}

std::optional<std::string> optimize(const std::string& base_url, std::string* text = nullptr) {
  OptimizeRequest r;
  r.rawInput = "the user's private draft";
  r.roleId = "general_structurer";
  r.roleTitle = "Consultant";
  r.roleSystemSpec = "Be structured.";
  r.uiLocale = "en";
  r.apiBaseUrl = base_url;
  r.apiKey = "sk-secret";
  EngineOptions options;
  options.limits = limits().limits;
  return execute_streaming_optimization(
      r, [&](const OptimizeStreamChunk& c) { if (text) *text += c.delta; }, options);
}

std::string connection_test(const std::string& base_url) {
  const auto result = test_model_connection({base_url, "sk-secret", "m1", "en"}, limits());
  return result.ok() ? result->message : result.error();
}

TEST(LocalServerOwner, AnotherLoginAccountsServerIsRefusedBeforeAByteIsSent) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a server as another user needs root";
  const uid_t other = kivo::testing::unused_uid();
  ServerOfUser server;
  ASSERT_TRUE(server.start(other, kAnswer));
  const std::string port = std::to_string(server.port());
  const std::string refusal =
      "Connection failed: the server at 127.0.0.1:" + port + " belongs to another user (uid " + std::to_string(other) +
      "); nothing was sent to it";
  // By address, by a name that resolves to loopback, and by a redirect of the user's own server
  // (which keeps the body of a 307).
  FakeChatServer redirecting({kivo::test::ScriptStep::bytes_of(
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + server.base_url() +
      "/chat/completions\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")});
  for (const std::string& base : {server.base_url(), "http://localhost:" + port + "/v1", redirecting.base_url()}) {
    EXPECT_EQ(connection_test(base), refusal) << base;
    EXPECT_EQ(optimize(base), refusal) << base;
  }
  EXPECT_EQ(server.finish(), 0) << "bytes that reached the other user's server";
  EXPECT_EQ(redirecting.requests().size(), 2u);
}

// A client aimed at the unspecified address reaches loopback; a client library may report that
// address as the server's rather than the loopback one the connection got.
TEST(LocalServerOwner, AServerReachedThroughTheUnspecifiedAddressIsJudgedToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a server as another user needs root";
  const uid_t other = kivo::testing::unused_uid();
  ServerOfUser server;
  ASSERT_TRUE(server.start(other, kAnswer));
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "to 0.0.0.0";
  sockaddr_in near{};
  socklen_t length = sizeof near;
  ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&near), &length), 0);
  const int client_port = ntohs(near.sin_port);
  for (const std::string aimed : {"0.0.0.0", "::ffff:0.0.0.0"}) {
    const std::string near_ip = aimed == "0.0.0.0" ? "127.0.0.1" : "::ffff:127.0.0.1";
    const auto refusal = kivo::socket_peer::refuse_local_server({aimed, server.port(), near_ip, client_port});
    ASSERT_TRUE(refusal.has_value()) << aimed;
    EXPECT_NE(refusal->find("belongs to another user (uid " + std::to_string(other) + ")"), std::string::npos)
        << *refusal;
  }
  ::close(client);
  // And through the HTTP client, whichever address it reports.
  const auto sent = optimize("http://0.0.0.0:" + std::to_string(server.port()) + "/v1");
  ASSERT_TRUE(sent.has_value());
  EXPECT_NE(sent->find("belongs to another user"), std::string::npos) << *sent;
  EXPECT_EQ(server.finish(), 0) << "bytes that reached the other user's server";
}

// Whether a socket can be bound to the address now (one still being checked for duplicates cannot).
bool usable(const in6_addr& address) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 where{};
  where.sin6_family = AF_INET6;
  where.sin6_addr = address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  if (fd >= 0) ::close(fd);
  return bound;
}

// The machine's own usable addresses other than loopback, written as a URL's host: "192.0.2.2",
// "[fd00::2]", and each IPv4 one also as "[::ffff:192.0.2.2]". Link-local ones are left out: they
// need a zone.
std::vector<std::string> own_lan_hosts() {
  std::vector<std::string> hosts;
  for (const in6_addr& address : kivo::socket_peer::interface_addresses()) {
    if (kivo::socket_peer::leads_to_this_machine(address, {}) || IN6_IS_ADDR_LINKLOCAL(&address) || !usable(address))
      continue;
    char text[INET6_ADDRSTRLEN] = {0};
    if (!::inet_ntop(AF_INET6, &address, text, sizeof text)) continue;
    hosts.push_back(std::string("[") + text + "]");
    if (IN6_IS_ADDR_V4MAPPED(&address)) hosts.push_back(std::string(text).substr(7));
  }
  return hosts;
}

// http_proxy for the life of the object.
class ProxyInEnvironment {
 public:
  explicit ProxyInEnvironment(int port) {
    if (const char* before = std::getenv("http_proxy")) saved_ = before;
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  }
  ~ProxyInEnvironment() {
    if (saved_) {
      ::setenv("http_proxy", saved_->c_str(), 1);
    } else {
      ::unsetenv("http_proxy");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The system reaches its own LAN address through loopback: another user's server listening on every
// address gets nothing there either, with or without a proxy in the environment.
TEST(LocalServerOwner, AnotherUsersServerOnTheMachinesOwnAddressIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a server as another user needs root";
  const std::vector<std::string> hosts = own_lan_hosts();
  if (hosts.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  const uid_t other = kivo::testing::unused_uid();
  ServerOfUser server;
  ASSERT_TRUE(server.start(other, kAnswer, true));
  FakeChatServer proxy({kivo::test::ScriptStep::bytes_of(kAnswer)});
  const std::string port = std::to_string(server.port());
  const std::string refused = "belongs to another user (uid " + std::to_string(other) + "); nothing was sent to it";
  for (const bool through_proxy : {false, true}) {
    std::optional<ProxyInEnvironment> proxied;
    if (through_proxy) proxied.emplace(proxy.port());
    for (const std::string& host : hosts) {
      const std::string base = "http://" + host + ":" + port + "/v1";
      const std::string what = base + (through_proxy ? " with a proxy" : "");
      EXPECT_NE(connection_test(base).find(refused), std::string::npos) << what << ": " << connection_test(base);
      const auto sent = optimize(base);
      ASSERT_TRUE(sent.has_value()) << what;
      EXPECT_NE(sent->find(refused), std::string::npos) << what << ": " << *sent;
    }
  }
  EXPECT_EQ(server.finish(), 0) << "bytes that reached the other user's server";
  EXPECT_TRUE(proxy.requests().empty()) << "the proxy was asked for " << proxy.requests().front().target;
}

// A proxy would reach a server on this machine on the program's behalf, and only the proxy's owner
// would be judged: every way of writing loopback, the machine's own addresses and every redirect to
// them go around it.
TEST(LocalServerOwner, EveryWayToThisMachineGoesAroundTheProxy) {
  FakeChatServer proxy({kivo::test::ScriptStep::bytes_of(kAnswer)});
  FakeChatServer own({kivo::test::ScriptStep::bytes_of(kAnswer)}, FakeChatServer::Listen::everywhere);
  const std::string port = std::to_string(own.port());
  FakeChatServer redirecting({kivo::test::ScriptStep::bytes_of(
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://[::ffff:7f00:1]:" + port +
      "/v1/chat/completions\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")});
  std::vector<std::string> bases;
  for (const std::string host : {"0.0.0.0", "127.0.0.2", "127.1", "localhost", "[::1]", "[::ffff:127.0.0.2]",
                                 "[::ffff:7f00:3]", "[0:0:0:0:0:ffff:127.0.0.4]"})
    bases.push_back("http://" + host + ":" + port + "/v1");
  for (const std::string& host : own_lan_hosts()) bases.push_back("http://" + host + ":" + port + "/v1");
  bases.push_back("[::ffff:127.0.0.5]:" + port + "/v1");  // no scheme: http, as the client reads it
  // The machine's own name, where it resolves to one of its addresses (as most hosts files have it).
  char name[256] = {0};
  if (::gethostname(name, sizeof name - 1) == 0 && kivo::socket_peer::where_host_leads(name, true) == kivo::socket_peer::HostPlace::ThisMachine)
    bases.push_back(std::string("http://") + name + ":" + port + "/v1");
  bases.push_back(redirecting.base_url());
  {
    const ProxyInEnvironment proxied(proxy.port());
    for (const std::string& base : bases) {
      std::string text;
      EXPECT_EQ(optimize(base, &text), std::nullopt) << base;
      EXPECT_EQ(text, "Sharper.") << base;
    }
  }
  EXPECT_TRUE(proxy.requests().empty()) << "the proxy was asked for " << proxy.requests().front().target;
  EXPECT_EQ(own.requests().size(), bases.size());
  EXPECT_EQ(redirecting.requests().size(), 1u);
}

// In a network of the test's own, a range the kernel routes to this machine without any interface
// holding it reaches a server listening on every address, as loopback does; and a name the
// resolver answers too late to tell where it leads is not handed to the proxy (which would reach
// that server for the program, with only the proxy's owner judged): it is reached directly, where
// the server's own socket is judged, and the user's own server there still answers.
TEST(LocalServerOwner, ARangeRoutedHereAndANameResolvedLateAreJudgedAndNeverProxied) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a server as another user needs root";
  if (!kivo::test::can_make_private_network()) GTEST_SKIP() << "this machine allows no network namespace";
  const uid_t other = kivo::testing::unused_uid();
  const std::string said = kivo::test::in_private_network({{"198.51.100.0", 24}}, [other] {
    using Answer = kivo::test::HeldNameServer::Answer;
    const kivo::test::HeldNameServer names({{"late.kivo.test", "198.51.100.7", Answer::held},
                                            {"own-late.kivo.test", "198.51.100.8", Answer::held},
                                            {"broken.kivo.test", "", Answer::failure}});
    ServerOfUser server;
    if (!names.started() || !server.start(other, kAnswer, true)) return std::string("could not start the servers");
    FakeChatServer proxy({kivo::test::ScriptStep::bytes_of(kAnswer)});
    FakeChatServer own({kivo::test::ScriptStep::bytes_of(kAnswer)}, FakeChatServer::Listen::everywhere);
    const std::string port = std::to_string(server.port());
    const std::string refused = "Connection failed: the server at 198.51.100.7:" + port +
                                " belongs to another user (uid " + std::to_string(other) + "); nothing was sent to it";
    const std::string routed = "http://198.51.100.7:" + port + "/v1";
    EXPECT_EQ(connection_test(routed), refused);
    EXPECT_EQ(optimize(routed), refused);
    {
      const ProxyInEnvironment proxied(proxy.port());
      EXPECT_EQ(optimize(routed), refused) << "with a proxy";
      EXPECT_EQ(optimize("http://late.kivo.test:" + port + "/v1"), refused) << "a name answered late";
      std::string text;
      EXPECT_EQ(optimize("http://own-late.kivo.test:" + std::to_string(own.port()) + "/v1", &text), std::nullopt);
      EXPECT_EQ(text, "Sharper.") << "the user's own server, by a name answered late";
      // No answer at all: the direct attempt fails, and says why it was not sent through the proxy.
      const auto failed = optimize("http://broken.kivo.test:" + port + "/v1");
      EXPECT_NE(failed.value_or("").find("(tried without the proxy: broken.kivo.test did not resolve within 2 s, "
                                         "and a name that may lead to this machine is never handed to a proxy)"),
                std::string::npos)
          << failed.value_or("(it answered)");
    }
    EXPECT_EQ(server.finish(), 0) << "bytes that reached the other user's server";
    EXPECT_TRUE(proxy.requests().empty()) << "the proxy was asked for " << proxy.requests().front().target;
    EXPECT_EQ(own.requests().size(), 1u);
    return std::string(::testing::Test::HasFailure() ? "the checks above failed" : "");
  });
  EXPECT_EQ(said, "");
}

// Where the user namespace maps the user to the overflow uid, every user it does not map shows as
// the user: no server's owner can be told, the user's own included.
TEST(LocalServerOwner, InANamespaceThatMapsTheUserToTheOverflowUidNoServerIsTrusted) {
  FakeChatServer server({kivo::test::ScriptStep::bytes_of(kAnswer)});
  const std::string uid_map = "65534 " + std::to_string(::geteuid()) + " 1\n";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(3);
    const int map = ::open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
    if (map < 0 || ::write(map, uid_map.data(), uid_map.size()) != static_cast<ssize_t>(uid_map.size())) ::_exit(3);
    ::close(map);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    sockaddr_in near{};
    socklen_t length = sizeof near;
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(client, reinterpret_cast<sockaddr*>(&near), &length) != 0)
      ::_exit(4);
    const auto refusal =
        kivo::socket_peer::refuse_local_server({"127.0.0.1", server.port(), "127.0.0.1", ntohs(near.sin_port)});
    const std::string said = refusal.value_or("trusted");
    (void)!::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  const int status = kivo::testing::exit_status(child);
  if (status == 3) GTEST_SKIP() << "this machine allows no user namespace mapping the user to the overflow uid";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "could not tell which user runs the server at 127.0.0.1:" + std::to_string(server.port()) +
                      "; nothing was sent to it (this user namespace maps the program's user to the overflow uid, "
                      "which every user it does not map shows as: map the user to another uid, unshare -c or "
                      "unshare -r)");
}

TEST(LocalServerOwner, TheUsersOwnAndASystemAccountsServersAnswer) {
  FakeChatServer own({kivo::test::ScriptStep::bytes_of(kAnswer)});
  EXPECT_EQ(connection_test(own.base_url()).rfind("Connected (", 0), 0u);

  if (::geteuid() != 0) GTEST_SKIP() << "running a server as a system account needs root";
  const passwd* daemon = ::getpwnam("daemon");
  ASSERT_NE(daemon, nullptr);
  ASSERT_GT(daemon->pw_uid, 0u);
  ServerOfUser server;
  ASSERT_TRUE(server.start(daemon->pw_uid, kAnswer));
  EXPECT_EQ(connection_test(server.base_url()).rfind("Connected (", 0), 0u);
  std::string text;
  EXPECT_EQ(optimize(server.base_url(), &text), std::nullopt);
  EXPECT_EQ(text, "Sharper.");
  EXPECT_GT(server.finish(), 0);
}

}  // namespace
