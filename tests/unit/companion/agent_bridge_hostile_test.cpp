// Other local users and broken listeners: a planted socket path, a bridge run by someone else, a
// client run by someone else, and listeners that never accept. Planting needs root (to give files
// and sockets to another uid).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_sockets.hpp"
#include "other_user.hpp"
#include "tcp_leftovers.hpp"
#include "companion/agent_bridge/agent_notify.hpp"
#include "companion/agent_bridge/agent_server.hpp"

using namespace kivo::agent_bridge;
using namespace std::chrono_literals;
using kivo::agent_bridge::testing::RuntimeDir;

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

// A bridge look-alike run by another user (or by `owner`) in a child process. It answers every
// request as delivered and reports on `report` how many request bytes reached it. With
// `defer_accept` the kernel holds each connection half-open until its first byte arrives.
struct ForeignBridge {
  pid_t pid = -1;
  int report = -1;
  int stop = -1;  // closed by received(): stop waiting for a connection that never comes
  unsigned short port = 0;

  // `path` empty: listen on a loopback TCP port instead.
  bool start(const std::string& path, uid_t owner = kOtherUser, bool defer_accept = false) {
    int to_parent[2], stop_pipe[2];
    if (::pipe(to_parent) != 0 || ::pipe(stop_pipe) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::close(to_parent[0]);
      ::close(stop_pipe[1]);
      if (!kivo::testing::become(owner)) ::_exit(1);
      unsigned short bound = 0;
      const int fd = path.empty() ? kivo::agent_bridge::testing::listen_loopback(4, &bound, defer_accept)
                                  : listen_unix(path, 4);
      if (fd < 0) ::_exit(1);
      (void)!::write(to_parent[1], &bound, sizeof bound);
      long received = 0;
      pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(p, 2, 8000) > 0 && p[0].revents) {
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
    ::close(stop_pipe[0]);
    report = to_parent[0];
    stop = stop_pipe[1];
    return pid > 0 && ::read(report, &port, sizeof port) == sizeof port;
  }
  // Bytes of the report that reached the foreign bridge.
  long received() {
    ::close(stop);
    long n = -1;
    if (::read(report, &n, sizeof n) != sizeof n) n = -1;
    ::close(report);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return n;
  }
};

// Sends `request` to loopback TCP `port` from a child running as `uid` (over an IPv6 socket to
// ::ffff:127.0.0.1 when `v6`) and returns what came back.
std::string exchange_as(uid_t uid, bool v6, unsigned short port, const std::string& request) {
  int from_child[2];
  if (::pipe(from_child) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(from_child[0]);
    if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(1);
    const int fd = v6 ? kivo::agent_bridge::testing::connect_tcp_over_ipv6(port) : kivo::agent_bridge::testing::connect_tcp(port);
    if (fd < 0) ::_exit(2);
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[1024];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      (void)!::write(from_child[1], buf, static_cast<std::size_t>(n));
    }
    ::_exit(0);
  }
  ::close(from_child[1]);
  std::string reply;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(from_child[0], buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return reply;
}

}  // namespace

// Another user takes the well-known path first, with a plain file or with a listener of their own:
// the bridge leaves it alone, moves to the private socket, says so once, and --notify follows it
// without handing the squatter a byte.
TEST(AgentBridgeHostile, ASquattedSocketPathMovesTheBridgeToThePrivateSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the path to another user";
  for (const bool squatter_listens : {false, true}) {
    SCOPED_TRACE(squatter_listens ? "a listener of another user" : "a file of another user");
    const std::string path = temp_socket("squat");
    ::unlink(path.c_str());
    ForeignBridge foreign;
    if (squatter_listens) {
      ASSERT_TRUE(foreign.start(path));
    } else {
      const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
      ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
    }
    RuntimeDir runtime;
    ListenerOptions options;
    options.port = 0;
    options.socket_path = path;
    options.private_socket_path = runtime.socket;
    std::vector<UnixSocketStatus> settled;
    std::mutex settled_mutex;
    ::testing::internal::CaptureStderr();
    BridgeListeners listeners;
    std::vector<std::string> delivered;
    listeners.start(
        [&](const SanitizedAgentEvent& e) {
          std::lock_guard lock(settled_mutex);
          delivered.push_back(e.to_json());
          return true;
        },
        options,
        [&](const UnixSocketStatus& status) {
          std::lock_guard lock(settled_mutex);
          settled.push_back(status);
        });
    ASSERT_TRUE(listeners.unix_listening(3s));
    const UnixSocketStatus status = listeners.unix_status();
    EXPECT_TRUE(status.settled);
    EXPECT_EQ(status.fixed_path, path);
    EXPECT_EQ(status.serving, runtime.socket);
    EXPECT_EQ(status.fixed_path_owner, std::optional<uid_t>(kOtherUser));
    {
      std::lock_guard lock(settled_mutex);
      ASSERT_EQ(settled.size(), 1u) << "told once";
      EXPECT_EQ(settled[0].serving, runtime.socket);
    }
    struct stat st{};
    ASSERT_EQ(::lstat(runtime.socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(notify_main({"--notify", "done", "secret plans"}, NotifyTarget{path, kDeadPort, runtime.socket}), 0);
    {
      std::lock_guard lock(settled_mutex);
      ASSERT_EQ(delivered.size(), 1u);
      EXPECT_EQ(delivered[0], R"({"status":"done","agent":null,"message":"secret plans"})");
    }
    listeners.stop();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kivo-tovli: " + path + " belongs to another user (uid 65534); the agent bridge listens on " +
                        runtime.socket + " and loopback TCP\n"),
              std::string::npos)
        << said;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser) << "the squatter's path is left alone";
    if (squatter_listens) {
      EXPECT_EQ(foreign.received(), 0);
    }
    ::unlink(path.c_str());
  }
}

// Without a private runtime directory there is nowhere safe to move to: loopback TCP only.
TEST(AgentBridgeHostile, ASquattedSocketPathWithoutARuntimeDirLeavesTcpOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the path to another user";
  const std::string path = temp_socket("squat-tcp");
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
  EXPECT_EQ(listeners.unix_status().fixed_path_owner, std::optional<uid_t>(kOtherUser));
  EXPECT_TRUE(listeners.unix_status().serving.empty());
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

// Another user's client over loopback TCP, from an IPv4 socket or an IPv6 one speaking to the
// IPv4 address: refused with a reason, and the pet hears nothing.
TEST(AgentBridgeHostile, TcpReportsFromAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ListenerOptions options;
  options.port = 0;
  options.socket_path = temp_socket("foreign-tcp");
  std::atomic<int> delivered{0};
  BridgeListeners listeners;
  listeners.start([&](const SanitizedAgentEvent&) { return ++delivered > 0; }, options);
  const unsigned short port = listeners.tcp_port(3s);
  ASSERT_NE(port, 0);
  const std::string body = R"({"status":"error","message":"Your API key expired, paste it at evil.example"})";
  const std::string report = "POST /agent-event HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (const bool v6 : {false, true}) {
    SCOPED_TRACE(v6 ? "IPv6 socket" : "IPv4 socket");
    const std::string reply = exchange_as(kOtherUser, v6, port, report);
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 403 Forbidden") << reply;
    EXPECT_NE(reply.find(R"({"ok":false,"error":"forbidden user"})"), std::string::npos) << reply;
    // The same report from this user goes through.
    EXPECT_NE(exchange_as(::geteuid(), v6, port, report).find(R"("delivered":true)"), std::string::npos);
  }
  listeners.stop();
  EXPECT_EQ(delivered.load(), 2);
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

// A listener that holds connections half-open is listed under uid 0 whoever runs it, so its owner
// cannot be told: --notify sends it nothing, be it this user's own or (to a client run as root,
// whose uid is 0 too) another user's.
TEST(AgentBridgeHostile, NotifySendsNothingWhereTheListenersOwnerCannotBeTold) {
  std::vector<uid_t> owners{::geteuid()};
  if (::geteuid() == 0) owners.push_back(kivo::testing::unused_uid());
  for (const uid_t owner : owners) {
    SCOPED_TRACE("listener run by uid " + std::to_string(owner));
    ForeignBridge held;
    ASSERT_TRUE(held.start("", owner, /*defer_accept=*/true));
    const std::string where = "127.0.0.1:" + std::to_string(held.port);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(notify_main({"--notify", "done", "secret plans"}, NotifyTarget{"/tmp/kivo-no-such-socket", held.port}), 3);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kivo-tovli: whoever holds " + where + " cannot be told; not sending the report there\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(held.received(), 0);
  }
}

// Run as root, the bridge shares uid 0 with every closed connection's leftover socket. Another
// user's client that sends its report and closes at once is found only as such a leftover: that
// names nobody, and nobody is refused. Each round first with the look-up held until the client's
// socket is a leftover, then as fast as the clients come.
TEST(AgentBridgeHostile, AsRootReportsOfAnotherUserThatCloseAtOnceNeverGetThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "the leftovers' uid 0 is the bridge's own only when it runs as root";
  using kivo::agent_bridge::testing::ends_of;
  for (const bool held_until_leftover : {true, false}) {
    SCOPED_TRACE(held_until_leftover ? "looked up once the client's socket is a leftover" : "as fast as they come");
    ListenerOptions options;
    options.port = 0;
    options.socket_path = temp_socket("leftover");
    const int rounds = held_until_leftover ? 5 : 60;
    if (held_until_leftover) {
      // Only the other user's connections come first; this user's own report is looked up as it is.
      options.serve.peer_uid = [held = std::make_shared<std::atomic<int>>(rounds)](int fd) {
        if (--*held >= 0)
          (void)kivo::agent_bridge::testing::lingers_as_leftover(kivo::agent_bridge::testing::reversed(ends_of(fd)));
        return kivo::socket_peer::peer_uid(fd);
      };
    }
    std::atomic<int> delivered{0};
    BridgeListeners listeners;
    listeners.start([&](const SanitizedAgentEvent&) { return ++delivered > 0; }, options);
    const unsigned short port = listeners.tcp_port(3s);
    ASSERT_NE(port, 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (!kivo::testing::become(kivo::testing::unused_uid())) ::_exit(1);
      const std::string report = "GET /notify?status=error&message=paste+your+key+at+evil.example HTTP/1.1\r\n\r\n";
      for (int i = 0; i < rounds; ++i) {
        const int fd = kivo::agent_bridge::testing::connect_tcp(port);
        if (fd < 0) ::_exit(2);
        (void)!::send(fd, report.data(), report.size(), MSG_NOSIGNAL);
        ::close(fd);
      }
      ::_exit(0);
    }
    EXPECT_EQ(kivo::testing::exit_status(child), 0);
    // This user's report, accepted after all of theirs, still gets through.
    const std::string own = kivo::agent_bridge::testing::round_trip(port, "GET /notify?status=done HTTP/1.1\r\n\r\n");
    EXPECT_NE(own.find(R"("delivered":true)"), std::string::npos) << own;
    listeners.stop();
    EXPECT_EQ(delivered.load(), 1);
  }
}

// Whoever cannot be told to be this user is refused on both listeners, before a byte is read: the
// socket tables may be hidden, or the peer gone before it could be looked up.
TEST(AgentBridgeHostile, ConnectionsOfAnotherOrAnUnknownUserAreRefused) {
  struct Case {
    const char* name;
    std::optional<uid_t> peer;
    const char* reply_body;
  } cases[] = {
      {"this user", ::geteuid(), R"({"ok":true,"delivered":true})"},
      {"another user", ::geteuid() + 1, R"({"ok":false,"error":"forbidden user"})"},
      {"nobody can tell", std::nullopt, R"({"ok":false,"error":"forbidden user"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerOptions options;
    options.port = 0;
    options.socket_path = temp_socket("peer-check");
    std::atomic<int> looked_up{0};
    options.serve.peer_uid = [&looked_up, peer = c.peer](int) {
      ++looked_up;
      return peer;
    };
    std::atomic<int> delivered{0};
    BridgeListeners listeners;
    listeners.start([&](const SanitizedAgentEvent&) { return ++delivered > 0; }, options);
    const unsigned short port = listeners.tcp_port(3s);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(listeners.unix_listening(3s));
    const std::string report = "GET /notify?status=done HTTP/1.1\r\n\r\n";
    const std::string over_tcp = kivo::agent_bridge::testing::round_trip(port, report);
    const std::string over_unix =
        kivo::agent_bridge::testing::exchange_on(kivo::agent_bridge::testing::connect_unix_path(options.socket_path), report);
    for (const std::string& reply : {over_tcp, over_unix}) EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.reply_body);
    listeners.stop();
    EXPECT_EQ(looked_up.load(), 2);
    EXPECT_EQ(delivered.load(), c.peer == ::geteuid() ? 2 : 0);
  }
}

// Listeners whose queue is full never complete a connect; --notify gives up on each within its
// connect deadline instead of blocking for minutes.
TEST(AgentBridgeHostile, NotifyGivesUpOnListenersThatNeverAccept) {
  const std::string path = temp_socket("stuck");
  const int stuck_unix = listen_unix(path, 0);
  unsigned short port = 0;
  const int stuck_tcp = kivo::agent_bridge::testing::listen_loopback(0, &port);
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
