// The listeners over real loopback sockets: delivery, the whole-connection deadline, the size limit,
// socket permissions and the --notify command line.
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

#include "companion/agent_notify.hpp"
#include "companion/agent_server.hpp"

using namespace kivo::agent_bridge;
using namespace std::chrono_literals;

namespace {

int connect_tcp(unsigned short port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string read_all(int fd) {
  std::string out;
  char buf[512];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string round_trip(unsigned short port, const std::string& request) {
  const int fd = connect_tcp(port);
  if (fd < 0) return "connect failed";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = read_all(fd);
  ::close(fd);
  return reply;
}

class BridgeFixture : public ::testing::Test {
 protected:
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
  void TearDown() override { listeners_.stop(); }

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
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0], R"({"status":"done","agent":"Claude Code","message":"All tests pass"})");
}

TEST_F(BridgeFixture, SwitchedOffAnswersNotDelivered) {
  enabled_ = false;
  const std::string reply = round_trip(port_, "GET /notify?status=waiting HTTP/1.1\r\n\r\n");
  EXPECT_NE(reply.find(R"({"ok":true,"delivered":false})"), std::string::npos);
}

TEST_F(BridgeFixture, WholeConnectionDeadlineBeatsADribblingClient) {
  const int fd = connect_tcp(port_);
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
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
  done = true;
  dribbler.join();
  ::close(fd);
  EXPECT_NE(reply.find("incomplete http header"), std::string::npos) << reply;
  EXPECT_LT(elapsed, 3s);  // a per-read time-out would have kept it for the whole dribble (~6 s)
}

TEST_F(BridgeFixture, SilentClientIsClosedWithoutReplyAndListenerMovesOn) {
  const int idle = connect_tcp(port_);
  ASSERT_GE(idle, 0);
  EXPECT_EQ(read_all(idle), "");
  ::close(idle);
  EXPECT_NE(round_trip(port_, "GET /ping HTTP/1.1\r\n\r\n").find("kivo-agent-bridge"), std::string::npos);
}

TEST_F(BridgeFixture, OversizedBodyIsCutAtTheBuffer) {
  std::string req = "POST /notify HTTP/1.1\r\nContent-Length: 9000\r\n\r\n{\"status\":\"done\",\"message\":\"";
  req += std::string(9000, 'x');
  const std::string reply = round_trip(port_, req);
  EXPECT_NE(reply.find("invalid json payload"), std::string::npos);
}

TEST_F(BridgeFixture, UnixSocketIsOwnerOnlyAndNotifyDelivers) {
  struct stat st{};
  ASSERT_EQ(::lstat(socket_path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const NotifyTarget target{socket_path_, port_};
  EXPECT_EQ(notify_main({"--notify", "done", "All tests pass", "--agent", "Claude"}, target), 0);
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0], R"({"status":"done","agent":"Claude","message":"All tests pass"})");

  // Without the socket the command line falls back to TCP.
  const NotifyTarget tcp_only{"/tmp/kivo-no-such-socket", port_};
  EXPECT_EQ(notify_main({"--agent", "Codex", "--notify", "waiting"}, tcp_only), 0);
  EXPECT_EQ(delivered().back(), R"({"status":"waiting","agent":"Codex","message":null})");

  EXPECT_EQ(notify_main({"--notify", "bogus"}, target), 1);
  enabled_ = false;
  EXPECT_EQ(notify_main({"--notify", "done"}, target), 1);
  EXPECT_EQ(notify_main({"--notify"}, target), 2);
}

TEST(AgentBridgeNotify, UnreachableAndSecondInstance) {
  EXPECT_EQ(notify_main({"--notify", "done"}, NotifyTarget{"/tmp/kivo-no-such-socket", 1}), 3);

  // A second listener on a live socket path gives up instead of stealing it.
  const std::string path = "/tmp/kivo-bridge-dup-" + std::to_string(::getpid()) + ".sock";
  ListenerOptions options;
  options.port = 0;
  options.socket_path = path;
  options.bind_retry_for = 300ms;
  options.bind_retry_every = 50ms;
  BridgeListeners first, second;
  first.start([](const SanitizedAgentEvent&) { return true; }, options);
  ASSERT_TRUE(first.unix_listening(3s));
  second.start([](const SanitizedAgentEvent&) { return true; }, options);
  EXPECT_FALSE(second.unix_listening(3s));
  second.stop();
  first.stop();
}
