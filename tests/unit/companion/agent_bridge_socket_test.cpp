// The listeners over real loopback sockets: delivery, per-connection deadlines with many clients
// open, the size limit, socket permissions and the --notify command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge_sockets.hpp"
#include "companion/agent_bridge/agent_notify.hpp"
#include "companion/agent_bridge/agent_server.hpp"

using namespace kivo::agent_bridge;
using namespace kivo::agent_bridge::testing;
using namespace std::chrono_literals;

namespace {

// Each test gets running TCP and Unix socket listeners whose callback records every accepted event
// as JSON and returns enabled_, which becomes the "delivered" flag of the reply. The callback runs
// while the test thread waits for its reply, so the list is guarded by mu_ and the switch is
// atomic. Tests act as clients on port_ or socket_path_, then compare the reply with delivered().
// The later tests that use no fixture start their own listeners because they need other options or
// two instances.
class BridgeFixture : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, and the process id keeps test processes running side
  // by side off each other's socket path. The listeners come up after start() returns, so both
  // waits are needed before a client may connect.
  void SetUp() override {
    socket_path_ = "/tmp/kivo-bridge-test-" + std::to_string(::getpid()) + ".sock";
    ListenerOptions options;
    options.port = 0;
    options.socket_path = socket_path_;
    options.bind_retry_for = 0ms;
    listeners_.start(
        [this](const SanitizedAgentEvent& e) {
          std::lock_guard lock(mu_);
          delivered_.push_back(e.to_json());
          return enabled_.load();
        },
        options);
    port_ = listeners_.tcp_port(3s);
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(listeners_.unix_listening(3s));
  }
  // The callback uses mu_, delivered_ and enabled_, which are declared after listeners_ and so
  // destroyed before it. Stopping here keeps a late event from touching dead members, and frees
  // the path that the next test of this process binds again.
  void TearDown() override { listeners_.stop(); }

  // Returns a copy, so callers can look through it without holding the lock.
  std::vector<std::string> delivered() {
    std::lock_guard lock(mu_);
    return delivered_;
  }

  std::string socket_path_;
  unsigned short port_ = 0;
  BridgeListeners listeners_;
  std::mutex mu_;
  std::vector<std::string> delivered_;
  std::atomic<bool> enabled_{true};
};

}  // namespace

TEST_F(BridgeFixture, DeliversOverTcpWithExactReply) {
  const std::string reply =
      round_trip(port_, "GET /notify?status=DONE&source=Claude%20Code&text=All+tests+pass HTTP/1.1\r\n\r\n");
  EXPECT_EQ(reply,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 28\r\n"
            "Connection: close\r\n\r\n{\"ok\":true,\"delivered\":true}");
  // No wait is needed: the reply carries the callback's result, so the event was recorded before
  // the reply was sent.
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0], R"({"status":"done","agent":"Claude Code","message":"All tests pass"})");
}

// What a page of another local server gets out of the user's browser with an image tag, next to
// what curl and a coding agent's hook send: only the latter reach the pet.
TEST_F(BridgeFixture, RefusesAnImageTagOfAnotherLocalPageButNotCurl) {
  // The Host names the port really in use, which leaves the Sec-Fetch headers as the reason for
  // the refusal.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string image =
      "GET /agent-event?status=error&message=pwned HTTP/1.1\r\n" + host +
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0\r\nAccept: image/avif,image/webp,*/*\r\n"
      "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n"
      "Referer: http://127.0.0.1:8000/\r\n\r\n";
  const std::string reply = round_trip(port_, image);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 403 Forbidden");
  EXPECT_NE(exchange_on(connect_unix_path(socket_path_), image).find("403 Forbidden"), std::string::npos);
  // Checked after both transports and before the curl request, so the single event found later can
  // only be curl's.
  EXPECT_TRUE(delivered().empty());

  const std::string curl = "POST /agent-event HTTP/1.1\r\n" + host +
                           "User-Agent: curl/8.5.0\r\nAccept: */*\r\nContent-Type: application/json\r\n"
                           "Content-Length: 34\r\n\r\n{\"status\":\"done\",\"agent\":\"Claude\"}";
  EXPECT_NE(round_trip(port_, curl).find(R"({"ok":true,"delivered":true})"), std::string::npos);
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0], R"({"status":"done","agent":"Claude","message":null})");
}

// A body the headless host refuses is refused here too: nothing after a NUL slips through.
TEST_F(BridgeFixture, RefusesJsonWithTextAfterAnInnerNul) {
  // The length is passed because construction from a plain C string would stop at the NUL. It is
  // 17 bytes for the first object, 1 for the NUL and 18 for the second.
  const std::string body("{\"status\":\"done\"}\0{\"status\":\"error\"}", 36);
  const std::string reply =
      round_trip(port_, "POST /agent-event HTTP/1.1\r\nContent-Length: 36\r\n\r\n" + body);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 400 Bad Request") << reply;
  EXPECT_TRUE(delivered().empty());
}

// Only this user is served, and this user's clients are found whichever socket family they use:
// an IPv6 socket speaking to 127.0.0.1 is listed in the IPv6 table.
TEST_F(BridgeFixture, ServesThisUsersClientsOverIpv4AndIpv6Sockets) {
  EXPECT_NE(round_trip(port_, "GET /notify?status=done HTTP/1.1\r\n\r\n").find(R"("delivered":true)"), std::string::npos);
  // The reply from this socket must say delivered, so the owner check has to find the client in
  // the IPv6 table too.
  const int fd = connect_tcp_over_ipv6(port_);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string reply = exchange_on(fd, "GET /notify?status=waiting HTTP/1.1\r\n\r\n");
  EXPECT_NE(reply.find(R"("delivered":true)"), std::string::npos) << reply;
  EXPECT_EQ(delivered().size(), 2u);
}

TEST_F(BridgeFixture, SwitchedOffAnswersNotDelivered) {
  // The request remains valid and is answered with "ok":true; only the delivered flag tells the
  // client that nothing was shown.
  enabled_ = false;
  const std::string reply = round_trip(port_, "GET /notify?status=waiting HTTP/1.1\r\n\r\n");
  EXPECT_NE(reply.find(R"({"ok":true,"delivered":false})"), std::string::npos);
}

TEST_F(BridgeFixture, WholeConnectionDeadlineBeatsADribblingClient) {
  const int fd = connect_tcp(port_);
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  // Sends one byte every 100 ms from its own thread while the test reads. The head never gets its
  // blank line, so only the deadline can end the exchange. MSG_NOSIGNAL matters because a send
  // after the server has closed would otherwise raise SIGPIPE and end the test process.
  std::thread dribbler([&] {
    const std::string req = "GET /health HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    for (char c : req) {
      if (done) break;
      ::send(fd, &c, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
    }
  });
  const std::string reply = read_all(fd);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The flag stops the dribble early, and the join comes before the close so that the thread
  // cannot write to a descriptor number that has been closed and perhaps reused.
  done = true;
  dribbler.join();
  ::close(fd);
  // A client that sent part of a head gets an error reply at the deadline, unlike one that sent
  // nothing, which is closed without a word.
  EXPECT_NE(reply.find("incomplete http header"), std::string::npos) << reply;
  EXPECT_LT(elapsed, 3s);  // a per-read time-out would have kept it for the whole dribble (~6 s)
}

namespace {

// True when the peer closed `fd` (no reply) within `wait`.
bool closed_within(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // A time-out and a poll error both count as not closed. A wait of 0 ms only looks at the present
  // state.
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char c;
  // recv returns 0 only at the end of the stream. Reply data gives 1, and takes that byte off the
  // stream, while a reset gives -1; both report false.
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

}  // namespace

// Idle clients hold only their own slot: a valid request is answered at once while 200 of them are
// open, on either transport, and each idle one is closed without a reply once its deadline passes.
TEST_F(BridgeFixture, AnswersAtOnceWhile200IdleConnectionsAreOpen) {
  for (const bool over_unix : {false, true}) {
    // Opens a connection on the transport of this round, so the idle clients and the real request
    // share one listener.
    auto dial = [&] { return over_unix ? connect_unix_path(socket_path_) : connect_tcp(port_); };
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
      idle.push_back(dial());
      ASSERT_GE(idle.back(), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    // This connection is opened last, behind all 200 idle ones. A listener serving one client at a
    // time would reach it only after their deadlines.
    const std::string reply = exchange_on(dial(), "GET /notify?status=done HTTP/1.1\r\n\r\n");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(reply.find(R"({"ok":true,"delivered":true})"), std::string::npos) << over_unix;
    EXPECT_LT(waited, 1500ms) << "queued behind the idle connections' deadlines";
    for (int fd : idle) {
      // The 5 s apply to each descriptor but do not add up, since the deadlines of all the idle
      // connections run side by side.
      EXPECT_TRUE(closed_within(fd, 5s));
      ::close(fd);
    }
  }
  // One event from each transport's round; the idle connections add none.
  EXPECT_EQ(delivered().size(), 2u);
}

TEST_F(BridgeFixture, EachConnectionKeepsItsOwnDeadline) {
  const int first = connect_tcp(port_);
  std::this_thread::sleep_for(1000ms);
  const int second = connect_tcp(port_);
  // The first connection is already about 1 s old, so it must close within some 2.5 s of opening.
  // The second is looked at straight afterwards, while it should have about a second left, and
  // then gets 2 s to reach its own deadline.
  EXPECT_TRUE(closed_within(first, 1500ms));
  EXPECT_FALSE(closed_within(second, 0ms)) << "closed with the first one's deadline";
  EXPECT_TRUE(closed_within(second, 2000ms));
  ::close(first);
  ::close(second);
}

TEST(AgentBridgeBounds, AFullListenerDropsItsOldestConnectionForANewOne) {
  ListenerOptions options;
  options.port = 0;
  options.socket_path = "/tmp/kivo-bridge-cap-" + std::to_string(::getpid()) + ".sock";
  options.serve.max_connections = 4;
  BridgeListeners listeners;
  listeners.start([](const SanitizedAgentEvent&) { return true; }, options);
  const unsigned short port = listeners.tcp_port(3s);
  ASSERT_NE(port, 0);
  std::vector<int> idle;
  // With room for 4, the tenth connection has already pushed out the earliest ones, and the health
  // request needs a place as well. It must still be answered, although no idle client has closed
  // its end.
  for (int i = 0; i < 10; ++i) idle.push_back(connect_tcp(port));
  EXPECT_NE(round_trip(port, "GET /health HTTP/1.1\r\n\r\n").find("kivo-agent-bridge"), std::string::npos);
  EXPECT_TRUE(closed_within(idle.front(), 500ms)) << "the oldest is dropped, not left to its deadline";
  for (int fd : idle) ::close(fd);
  listeners.stop();
}

TEST_F(BridgeFixture, SilentClientIsClosedWithoutReplyAndListenerMovesOn) {
  const int idle = connect_tcp(port_);
  ASSERT_GE(idle, 0);
  // Reading ends only when the server closes, so the empty result shows both the close and the
  // absence of a reply.
  EXPECT_EQ(read_all(idle), "");
  ::close(idle);
  EXPECT_NE(round_trip(port_, "GET /ping HTTP/1.1\r\n\r\n").find("kivo-agent-bridge"), std::string::npos);
}

// The refusal must reach the client even though most of the body was never read.
TEST_F(BridgeFixture, OversizedBodyIsRefusedWithTheLimitAndNotifySaysSo) {
  // The declared length alone is over the limit, so the refusal can be decided from the head while
  // the client is still sending its body.
  std::string req = "POST /notify HTTP/1.1\r\nContent-Length: 90010\r\n\r\n{\"status\":\"done\",\"message\":\"";
  req += std::string(90000, 'x') + "\"}";
  const std::string reply = round_trip(port_, req);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(reply.find(R"({"ok":false,"error":"request too large: at most 4096 bytes"})"), std::string::npos) << reply;

  // The first target uses the Unix socket; the second names a path that does not exist and so goes
  // over TCP. The user must see the same reason either way.
  for (const NotifyTarget& target : {NotifyTarget{socket_path_, port_}, NotifyTarget{"/tmp/kivo-no-such-socket", port_}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(notify_main({"--notify", "done", std::string(200000, 'm')}, target), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kivo-tovli: the bridge refused the report: request too large: at most 4096 bytes\n");
  }
  EXPECT_TRUE(delivered().empty());
}

TEST_F(BridgeFixture, UnixSocketIsOwnerOnlyAndNotifyDelivers) {
  struct stat st{};
  // lstat does not follow symbolic links, so the type and mode belong to the path itself. Mode
  // 0600 lets only the owner, apart from root, connect.
  ASSERT_EQ(::lstat(socket_path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const NotifyTarget target{socket_path_, port_};
  EXPECT_EQ(notify_main({"--notify", "done", "All tests pass", "--agent", "Claude"}, target), 0);
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0], R"({"status":"done","agent":"Claude","message":"All tests pass"})");

  // Without the socket the command line falls back to TCP.
  const NotifyTarget tcp_only{"/tmp/kivo-no-such-socket", port_};
  // Options may come in any order, here with --agent first, and a message left out arrives as
  // null.
  EXPECT_EQ(notify_main({"--agent", "Codex", "--notify", "waiting"}, tcp_only), 0);
  EXPECT_EQ(delivered().back(), R"({"status":"waiting","agent":"Codex","message":null})");

  ::testing::internal::CaptureStderr();
  // Exit code 1 covers a refused report and also, below, a bridge that is switched off; 2 means
  // that --notify lacks its status, and 0 that the event was delivered.
  EXPECT_EQ(notify_main({"--notify", "bogus"}, target), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kivo-tovli: the bridge refused the report: unsupported status\n");
  enabled_ = false;
  EXPECT_EQ(notify_main({"--notify", "done"}, target), 1);
  EXPECT_EQ(notify_main({"--notify"}, target), 2);
}

TEST(AgentBridgeNotify, UnreachableAndSecondInstance) {
  // Neither the socket path nor TCP port 1 is expected to have a listener, so both routes fail and
  // the exit code is 3, distinct from a refusal.
  EXPECT_EQ(notify_main({"--notify", "done"}, NotifyTarget{"/tmp/kivo-no-such-socket", 1}), 3);

  // A second listener on a live socket path gives up instead of stealing it.
  const std::string path = "/tmp/kivo-bridge-dup-" + std::to_string(::getpid()) + ".sock";
  ListenerOptions options;
  options.port = 0;
  options.socket_path = path;
  // Retrying for 300 ms at 50 ms steps ends well inside the 3 s wait below. Port 0 gives each
  // instance its own TCP port, so the two compete for the socket path alone.
  options.bind_retry_for = 300ms;
  options.bind_retry_every = 50ms;
  BridgeListeners first, second;
  first.start([](const SanitizedAgentEvent&) { return true; }, options);
  // The first instance must hold the path before the second starts; otherwise either of them could
  // win it.
  ASSERT_TRUE(first.unix_listening(3s));
  second.start([](const SanitizedAgentEvent&) { return true; }, options);
  EXPECT_FALSE(second.unix_listening(3s));
  second.stop();
  first.stop();
}
