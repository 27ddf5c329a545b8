// A model server on loopback is given the key, the prompt and the text only when the user trusts
// whoever runs it: the user, root or a system account; another login account's gets nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "prompt/connection_test.hpp"
#include "prompt/streaming_engine.hpp"
#include "support/socket_peer/server_owner.hpp"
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

// A proxy would reach a loopback server on the program's behalf, and only the proxy's owner would be
// judged: every way of writing loopback goes around it.
TEST(LocalServerOwner, LoopbackInAnyFormGoesAroundTheProxy) {
  FakeChatServer proxy({kivo::test::ScriptStep::bytes_of(kAnswer)});
  FakeChatServer own({kivo::test::ScriptStep::bytes_of(kAnswer)});
  const char* before = std::getenv("http_proxy");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  const std::string port = std::to_string(own.port());
  for (const std::string host : {"0.0.0.0", "[::ffff:127.0.0.1]", "127.0.0.2"}) {
    const auto sent = optimize("http://" + host + ":" + port + "/v1");
    // Nothing listens on 127.0.0.2: the server was asked directly and could not be reached.
    if (host != "127.0.0.2") {
      EXPECT_EQ(sent, std::nullopt) << host;
    }
  }
  if (saved) {
    ::setenv("http_proxy", saved->c_str(), 1);
  } else {
    ::unsetenv("http_proxy");
  }
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front().target;
  EXPECT_EQ(own.requests().size(), 2u);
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
