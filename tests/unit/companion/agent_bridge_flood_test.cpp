// Another local user floods the bridge's TCP port with reports that connect, send and close at once,
// from eight threads, on a machine that holds thousands of other connections; the user's own
// reports sent meanwhile must all still be delivered. Loopback only, bounded in connections and in
// time.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge_sockets.hpp"
#include "companion/agent_bridge/agent_server.hpp"
#include "other_user.hpp"

using namespace kivo::agent_bridge;
using namespace kivo::agent_bridge::testing;
using namespace kivo::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kFloodThreads = 8;
constexpr int kFloodPerThread = 4000;
constexpr auto kFloodLongest = 30s;
constexpr int kOwnReports = 40;
// Idle connection pairs held open meanwhile.
constexpr int kBusyPairs = 8000;
// The flood is under way once this many of its connections were made.
constexpr long kFloodUnderWay = 500;

// Thousands of idle loopback connections, as a busy desktop holds: the kernel's socket tables grow
// with them. They end with a reset, so no closed connection lingers after the test.
class BusySocketTable {
 public:
  explicit BusySocketTable(int pairs) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // Room for the bridge, the flood's and the test's own descriptors besides.
    const auto room = limit.rlim_cur > 2048 ? (limit.rlim_cur - 2048) / 2 : 0;
    pairs = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(pairs), room));
    unsigned short port = 0;
    listener_ = listen_loopback(1024, &port);
    for (int i = 0; i < pairs && listener_ >= 0; ++i) {
      const int client = connect_tcp(port);
      if (client < 0) break;
      const int served = ::accept(listener_, nullptr, nullptr);
      fds_.push_back(client);
      if (served >= 0) fds_.push_back(served);
    }
  }
  ~BusySocketTable() {
    const linger reset{1, 0};
    for (const int fd : fds_) {
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    }
    if (listener_ >= 0) ::close(listener_);
  }
  BusySocketTable(const BusySocketTable&) = delete;
  BusySocketTable& operator=(const BusySocketTable&) = delete;
  std::size_t sockets() const { return fds_.size(); }

 private:
  int listener_ = -1;
  std::vector<int> fds_;
};

// Runs in a child that has become another user: floods `port` until `stop` becomes readable, the
// count is spent or time is up; writes the number of connections made to `report`.
int flood(unsigned short port, int stop, int report) {
  std::atomic<long> made{0};
  std::atomic<bool> halt{false};
  std::atomic<bool> told{false};
  const auto until = std::chrono::steady_clock::now() + kFloodLongest;
  const std::string request = "GET /notify?status=error&message=flood HTTP/1.1\r\n\r\n";
  std::vector<std::thread> threads;
  for (int t = 0; t < kFloodThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kFloodPerThread && !halt && std::chrono::steady_clock::now() < until; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const timeval patience{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
          (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (++made == kFloodUnderWay && !told.exchange(true)) (void)!::write(report, "u", 1);
        }
        ::close(fd);
      }
    });
  }
  std::thread watcher([&] {
    pollfd p{stop, POLLIN, 0};
    while (!halt && ::poll(&p, 1, 100) == 0) {
      if (std::chrono::steady_clock::now() >= until) break;
    }
    halt = true;
  });
  for (auto& t : threads) t.join();
  halt = true;
  watcher.join();
  if (!told.exchange(true)) (void)!::write(report, "u", 1);
  const long total = made;
  (void)!::write(report, &total, sizeof total);
  return 0;
}

}  // namespace

TEST(AgentBridgeFlood, OwnReportsAllGetThroughAnotherUsersConnectSendCloseFlood) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to flood as another user";
  const BusySocketTable busy(kBusyPairs);
  ASSERT_GE(busy.sockets(), 2000u);
  ListenerOptions options;
  options.port = 0;
  options.socket_path = "/tmp/kivo-flood-" + std::to_string(::getpid()) + ".sock";
  std::atomic<int> delivered{0};
  BridgeListeners listeners;
  listeners.start([&](const SanitizedAgentEvent&) { return ++delivered > 0; }, options);
  const unsigned short port = listeners.tcp_port(3s);
  ASSERT_NE(port, 0);

  ChildAs flooder;
  ASSERT_TRUE(flooder.start(unused_uid(), [port](int stop, int report) { return flood(port, stop, report); }));
  char under_way = 0;
  ASSERT_EQ(::read(flooder.from_child, &under_way, 1), 1);

  int own_delivered = 0;
  std::string last_failure;
  for (int i = 0; i < kOwnReports; ++i) {
    const std::string reply = round_trip(port, "GET /notify?status=done&message=own+" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    if (reply.find(R"("delivered":true)") != std::string::npos)
      ++own_delivered;
    else
      last_failure = reply;
  }
  ::close(flooder.to_child);
  flooder.to_child = -1;
  long flood_connections = 0;
  EXPECT_EQ(::read(flooder.from_child, &flood_connections, sizeof flood_connections),
            static_cast<ssize_t>(sizeof flood_connections));
  EXPECT_EQ(flooder.finish(), 0);
  listeners.stop();

  EXPECT_EQ(own_delivered, kOwnReports) << last_failure;
  EXPECT_EQ(delivered.load(), own_delivered) << "none of the flood's reports reached the pet";
  EXPECT_GE(flood_connections, kFloodUnderWay);
}
