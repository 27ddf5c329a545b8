// Other local users and broken listeners: a planted socket path, a bridge run by someone else, and
// listeners that never accept. Planting needs root (to give files and sockets to another uid).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bridge_sockets.hpp"
#include "companion/agent_bridge/agent_notify.hpp"
#include "companion/agent_bridge/agent_server.hpp"

using namespace kivo::agent_bridge;
using namespace std::chrono_literals;

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr unsigned short kDeadPort = 1;  // nothing listens there

std::string temp_socket(const char* name) { return "/tmp/kivo-" + std::string(name) + "-" + std::to_string(::getpid()) + ".sock"; }

int listen_unix(const std::string& path, int backlog) {
  ::unlink(path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_tcp(int backlog, unsigned short* port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// A bridge look-alike run by another user in a child process. It answers every request as
// delivered and reports on `report` how many request bytes reached it.
struct ForeignBridge {
  pid_t pid = -1;
  int report = -1;
  unsigned short port = 0;

  // `path` empty: listen on a loopback TCP port instead.
  bool start(const std::string& path) {
    int to_parent[2];
    if (::pipe(to_parent) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::close(to_parent[0]);
      if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(1);
      unsigned short bound = 0;
      const int fd = path.empty() ? listen_tcp(4, &bound) : listen_unix(path, 4);
      if (fd < 0) ::_exit(1);
      (void)!::write(to_parent[1], &bound, sizeof bound);
      long received = 0;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 8000) > 0) {
        const int c = ::accept(fd, nullptr, nullptr);
        char buf[4096];
        pollfd q{c, POLLIN, 0};
        while (::poll(&q, 1, 1500) > 0) {
          const ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          received += n;
          static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 28\r\n\r\n{\"ok\":true,\"delivered\":true}";
          (void)!::write(c, kReply, sizeof kReply - 1);
        }
      }
      (void)!::write(to_parent[1], &received, sizeof received);
      ::_exit(0);
    }
    ::close(to_parent[1]);
    report = to_parent[0];
    return pid > 0 && ::read(report, &port, sizeof port) == sizeof port;
  }
  // Bytes of the report that reached the foreign bridge.
  long received() {
    long n = -1;
    if (::read(report, &n, sizeof n) != sizeof n) n = -1;
    ::close(report);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return n;
  }
};

}  // namespace

TEST(AgentBridgeHostile, ASocketPathOwnedByAnotherUserIsLeftAloneWithOneLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the path to another user";
  const std::string path = temp_socket("squat");
  const int squatter = listen_unix(path, 4);
  ASSERT_GE(squatter, 0);
  ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);

  ListenerOptions options;
  options.port = 0;
  options.socket_path = path;
  ::testing::internal::CaptureStderr();
  BridgeListeners listeners;
  listeners.start([](const SanitizedAgentEvent&) { return true; }, options);
  EXPECT_TRUE(listeners.unix_done(1s)) << "gave up at once, without the retries meant for our own old instance";
  EXPECT_FALSE(listeners.unix_listening());
  EXPECT_NE(listeners.tcp_port(3s), 0);
  listeners.stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kivo-tovli: " + path + " belongs to another user (uid 65534); the agent bridge listens on loopback TCP only\n");
  struct stat st{};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  ::close(squatter);
  ::unlink(path.c_str());
}

TEST(AgentBridgeHostile, NotifySendsNothingToABridgeRunByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  for (const bool over_unix : {true, false}) {
    const std::string path = over_unix ? temp_socket("foreign") : std::string();
    ForeignBridge foreign;
    ASSERT_TRUE(foreign.start(path));
    const NotifyTarget target{over_unix ? path : "/tmp/kivo-no-such-socket", over_unix ? kDeadPort : foreign.port};
    const std::string where = over_unix ? path : "127.0.0.1:" + std::to_string(foreign.port);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(notify_main({"--notify", "done", "secret plans"}, target), 3);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kivo-tovli: " + where + " is held by another user (uid 65534); not sending the report there\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(foreign.received(), 0) << "over_unix " << over_unix;
    if (over_unix) ::unlink(path.c_str());
  }
}

// Listeners whose queue is full never complete a connect; --notify gives up on each within its
// connect deadline instead of blocking for minutes.
TEST(AgentBridgeHostile, NotifyGivesUpOnListenersThatNeverAccept) {
  const std::string path = temp_socket("stuck");
  const int stuck_unix = listen_unix(path, 0);
  unsigned short port = 0;
  const int stuck_tcp = listen_tcp(0, &port);
  ASSERT_GE(stuck_unix, 0);
  ASSERT_GE(stuck_tcp, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    for (const bool over_unix : {true, false}) {
      const int fd = ::socket(over_unix ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (over_unix) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      }
      fillers.push_back(fd);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(notify_main({"--notify", "done"}, NotifyTarget{path, port}), 3);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
  for (int fd : fillers) ::close(fd);
  ::close(stuck_unix);
  ::close(stuck_tcp);
  ::unlink(path.c_str());
}
