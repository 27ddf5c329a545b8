// Latency of the agent bridge: 10,000 sequential requests over loopback TCP and over the Unix socket,
// next to a minimal static server on the same transport (the floor: accept, read the head, reply);
// then the bridge's p99 while 200 idle connections stay open next to its p99 with none.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "companion/agent_bridge/agent_server.hpp"

using namespace kivo::agent_bridge;
using Clock = std::chrono::steady_clock;

namespace {

// Both the number of attempts per measurement and the total printed after "of" in the load report;
// attempts that fail to connect leave no sample, so the answered count can be lower.
constexpr int kRequests = 10000;
const std::string kRequest = "GET /notify?status=done&agent=Bench&text=ok HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n\r\n";

// Opens one blocking stream connection and hands the descriptor to the caller, who must close it.
// On a failed connect it closes the socket itself and returns -1. The port is ignored for the Unix
// socket and the path is ignored for TCP.
int dial(bool unix_socket, unsigned short port, const std::string& path) {
  if (unix_socket) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address starts zeroed, so the bytes after the copy end the path; the path must therefore
    // be shorter than sun_path.
    std::memcpy(a.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(fd), -1;
    return fd;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(fd), -1;
  return fd;
}

// Times one connection after another and returns the samples in ascending order, which the
// percentile code depends on. The result is empty if no connection succeeds.
std::vector<double> measure(bool unix_socket, unsigned short port, const std::string& path) {
  std::string req = kRequest;
  req.replace(req.find("%PORT%"), 6, std::to_string(port));
  std::vector<double> micros;
  micros.reserve(kRequests);
  char buf[1024];
  for (int i = 0; i < kRequests; ++i) {
    // The clock starts before dialling, so connection set-up is part of every sample.
    const auto t0 = Clock::now();
    const int fd = dial(unix_socket, port, path);
    if (fd < 0) continue;
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    // Reads until the peer closes or an error occurs. The server has to close the connection after
    // its reply, or this loop would not end, and the time up to that close is counted.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros;
}

// The floor: the least a loopback HTTP responder can do per connection.
struct StaticServer {
  int fd = -1;
  unsigned short port = 0;
  // Stays empty for TCP, which tells the destructor that there is no socket file to remove.
  std::string path;
  // Atomic because the owner sets it while the server thread reads it.
  std::atomic<bool> stop{false};
  std::thread thread;

  // Binds and listens before the thread starts, so clients can connect as soon as this returns;
  // the kernel queues them until accept. The thread captures this, so the object must stay in
  // place until it is joined.
  void start(bool unix_socket) {
    if (unix_socket) {
      path = "/tmp/kivo-bench-floor-" + std::to_string(::getpid()) + ".sock";
      ::unlink(path.c_str());
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::memcpy(a.sun_path, path.data(), path.size());
      fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      // The port is left at zero, so the kernel picks a free one, and getsockname reads it back
      // for the clients.
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    }
    ::listen(fd, 64);
    thread = std::thread([this] {
      const std::string reply = format_json_response("200 OK", R"({"ok":true,"delivered":true})");
      char buf[4096];
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms time-out only bounds how long a stop goes unnoticed; a waiting connection
        // wakes poll at once and is not delayed by it.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        std::string got;
        // The request head may arrive in pieces. Searching all the text gathered so far also finds
        // a blank line that was split between two reads.
        while (got.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  // The thread must be joined before the descriptor is closed, because it polls and accepts on it
  // until it sees the flag.
  ~StaticServer() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Keeps `count` connections open that never send anything; each one the bridge closes at its
// deadline is dialled again at once, so the load holds for the whole measurement.
struct IdleLoad {
  std::atomic<bool> stop{false};
  std::thread thread;

  void start(int count, bool unix_socket, unsigned short port, const std::string& path) {
    std::vector<pollfd> fds;
    // All connections are dialled on the caller's thread, so the load is in place before the
    // measurement that follows.
    for (int i = 0; i < count; ++i) fds.push_back({dial(unix_socket, port, path), POLLIN, 0});
    // The lambda works on its own copy of the descriptors and is mutable so that it can replace
    // them; after the stop this thread closes them all.
    thread = std::thread([this, fds, unix_socket, port, path]() mutable {
      char buf[256];
      while (!stop) {
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        for (auto& p : fds) {
          if (!p.revents) continue;
          // Received bytes are dropped and the connection is kept. Zero or an error means it has
          // ended, so control falls through to close and redial.
          if (::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) continue;
          ::close(p.fd);
          p.fd = dial(unix_socket, port, path);
        }
      }
      for (auto& p : fds) ::close(p.fd);
    });
  }
  ~IdleLoad() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// Needs sorted input. The index is truncated: for 10,000 samples 0.99 * 9999 = 9899.01 selects
// index 9899.
double p99(const std::vector<double>& v) { return v.empty() ? 0.0 : v[static_cast<std::size_t>(0.99 * static_cast<double>(v.size() - 1))]; }

void report_under_load(const char* label, bool unix_socket, unsigned short port, const std::string& path) {
  // The quiet run must come before the load starts. The load's destructor ends the idle
  // connections on return, so they don't weigh on the next transport.
  const auto quiet = measure(unix_socket, port, path);
  IdleLoad load;
  load.start(200, unix_socket, port, path);
  const auto loaded = measure(unix_socket, port, path);
  std::printf("%-5s bridge p99 %7.1f us with 200 idle connections open | %7.1f us with none | ratio %.2fx (answered %zu of %d)\n",
              label, p99(loaded), p99(quiet), p99(loaded) / std::max(p99(quiet), 1e-9), loaded.size(), kRequests);
}

void report(const char* label, const std::vector<double>& ours, const std::vector<double>& floor) {
  const auto pct = [](const std::vector<double>& v, double p) {
    // With 10,000 samples the median index is 0.5 * 9999 = 4999.5, truncated to 4999; an empty
    // list gives 0 instead of an out-of-range read.
    return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
  };
  std::printf("%-5s bridge p50 %7.1f us  p99 %7.1f us | floor p50 %7.1f us  p99 %7.1f us | ratio p50 %.2fx p99 %.2fx\n",
              label, pct(ours, 0.5), pct(ours, 0.99), pct(floor, 0.5), pct(floor, 0.99),
              pct(ours, 0.5) / std::max(pct(floor, 0.5), 1e-9), pct(ours, 0.99) / std::max(pct(floor, 0.99), 1e-9));
}

}  // namespace

int main() {
  ListenerOptions options;
  options.port = 0;
  options.socket_path = "/tmp/kivo-bench-bridge-" + std::to_string(::getpid()) + ".sock";
  BridgeListeners bridge;
  // The handler accepts every event and does nothing else, so the figures hold the bridge's own
  // cost.
  bridge.start([](const SanitizedAgentEvent&) { return true; }, options);
  const unsigned short port = bridge.tcp_port(std::chrono::seconds(3));
  bridge.unix_listening(std::chrono::seconds(3));

  StaticServer tcp_floor, unix_floor;
  tcp_floor.start(false);
  unix_floor.start(true);

  std::printf("%d sequential requests per transport\n", kRequests);
  // C++ leaves open which argument is evaluated first, so either server may be measured first, but
  // the two runs never overlap.
  report("tcp", measure(false, port, ""), measure(false, tcp_floor.port, ""));
  report("unix", measure(true, 0, options.socket_path), measure(true, 0, unix_floor.path));
  report_under_load("tcp", false, port, "");
  report_under_load("unix", true, 0, options.socket_path);
  bridge.stop();
  return 0;
}
