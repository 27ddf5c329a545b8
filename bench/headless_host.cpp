// Latency of the headless page host: invoke round trips over one kept-alive connection, next to a
// minimal responder on the same transport (the floor: read a request, write a fixed answer); over
// two connections taking turns (a page's fetches spread over several); and the same invokes while
// 200 idle connections and 200 slow ones (dribbling header lines) are open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/headless_host.hpp"
#include "platform/sim/sim_desktop.hpp"

using namespace kivo::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Timed requests in each run; one_run sends 200 more beforehand as a warm-up.
constexpr int kRequests = 3000;

// Opens a blocking connection to a loopback port and returns its descriptor, which the caller
// closes, or -1 when the connection is refused.
int dial(unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // TCP_NODELAY sends small writes at once; otherwise they could wait for an acknowledgement and
  // the wait would be counted as latency.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(fd), -1;
  return fd;
}

// Reads one HTTP message (head and a Content-Length body) from fd into buf; false at the end.
bool read_message(int fd, std::string& buf, std::string* message) {
  // The buffer is searched before the socket is read, since an earlier read may already have
  // brought in the next message. Bytes past the current message stay in buf, so each connection
  // needs its own buffer.
  for (;;) {
    std::size_t head_end = buf.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      std::size_t at = buf.find("Content-Length: ");
      // 16 is the length of "Content-Length: ". A match beyond the head belongs to a body and is
      // ignored, and without the header the body counts as empty. For the minimal responder's
      // answer the head ends at 67, so the total is 67 + 4 + 24 = 95 bytes.
      if (at != std::string::npos && at < head_end) length = std::stoul(buf.substr(at + 16));
      std::size_t total = head_end + 4 + length;
      if (buf.size() >= total) {
        if (message) *message = buf.substr(0, total);
        buf.erase(0, total);
        return true;
      }
    }
    char chunk[16384];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // Zero means the peer closed the connection and a negative value is an error; an incomplete
    // message is not handed out in either case.
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
}

// The floor: a thread per connection that answers every request with a fixed body in one write.
class MinimalResponder {
 public:
  MinimalResponder() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 64);
    // The port was left at 0 in the bind, so the system picked a free one, and getsockname reads
    // it back.
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The socket is already listening when this thread starts, so clients can connect as soon as
    // the constructor returns. The thread reaches listen_ through this, so the object must outlive
    // the accepting; connection threads hold only their own socket and end when the client closes
    // it.
    std::thread([this] {
      for (;;) {
        int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0) return;
        std::thread([c] {
          int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          // The stated length of 24 must match the body exactly: with a larger one the client
          // would wait for bytes that never come.
          const std::string answer =
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n{\"ok\":true,\"value\":true}";
          std::string buf;
          while (read_message(c, buf, nullptr)) ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
          ::close(c);
        }).detach();
      }
    }).detach();
  }
  unsigned short port() const { return port_; }

 private:
  int listen_ = -1;
  unsigned short port_ = 0;
};

// The two times are in microseconds.
struct Percentiles {
  double p50 = 0, p99 = 0;
  double switches = 0;  // context switches of this process per request: the thread hand-offs
};

// Counts voluntary and forced switches of all threads since the process started, so only the
// difference between two calls is meaningful.
long context_switches() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

// Sends the requests one at a time, each waiting for its answer, and goes round the connections:
// with two, even requests use the first and odd ones the second. The responder gets the same bytes
// as the host, so the client's share of the cost is alike.
Percentiles one_run(unsigned short port, const std::string& token, int connections = 1) {
  const std::string body = R"({"window":"pet","command":"echo","args":{}})";
  const std::string request = "POST /__kivo/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nX-Kivo-Token: " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<int> fds;
  // Dialled before the switch count is taken and before any request is timed.
  for (int i = 0; i < connections; ++i) fds.push_back(dial(port));
  std::vector<std::string> bufs(fds.size());
  const long switched = context_switches();
  std::string answer;
  std::vector<double> micros;
  micros.reserve(kRequests);
  for (int i = 0; i < kRequests + 200; ++i) {
    const int fd = fds[i % fds.size()];
    auto t0 = Clock::now();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Anything but a 200 answer ends the program, since the time of a refused invoke would distort
    // the figures.
    if (!read_message(fd, bufs[i % fds.size()], &answer) || answer.find(" 200 ") == std::string::npos) {
      std::fprintf(stderr, "invoke failed: %s\n", answer.c_str());
      std::exit(1);
    }
    // The first 200 round trips are left out of the times. They do count as switches, which is why
    // the average below divides by all 3,200 requests.
    if (i >= 200) micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double per_request = double(context_switches() - switched) / (kRequests + 200);
  for (int fd : fds) ::close(fd);
  std::sort(micros.begin(), micros.end());
  // With 3,000 sorted samples these are the entries at index 1500 and 2970.
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100], per_request};
}

// The best of five runs, the host's and the responder's taken in turns so both meet the same load:
// on a shared machine the other runs measure its other tenants.
struct Pair {
  Percentiles host, peer;
};
Pair invoke_latency(unsigned short port, unsigned short peer_port, const std::string& token, int connections = 1) {
  Pair best{{1e18, 1e18, 1e18}, {1e18, 1e18, 1e18}};
  // Each figure keeps its own minimum, so the reported p50 and p99 may come from different runs.
  auto keep = [](Percentiles& b, Percentiles r) {
    b.p50 = std::min(b.p50, r.p50);
    b.p99 = std::min(b.p99, r.p99);
    b.switches = std::min(b.switches, r.switches);
  };
  for (int i = 0; i < 5; ++i) {
    keep(best.host, one_run(port, token, connections));
    // A peer port of 0 means there is no peer to measure; best.peer then keeps its 1e18 start
    // values, and such callers read only the host half.
    if (peer_port) keep(best.peer, one_run(peer_port, token, connections));
  }
  return best;
}

}  // namespace

int main() {
  sim::SimDesktop desktop(sim::SimOptions{{}, {"KivoTovli", "2.1.7", "com.kivotovli.kivo"}, &kivo::support::system_clock(),
                                          sim::SimScheduler::TaskMode::Threads, nullptr});
  // Answers echo with a plain true and ignores the arguments, so the figures show the cost of the
  // trip and not of a command.
  desktop.bridge.set_command_handler([](const PageCall& call, ReplyPtr reply) {
    if (call.command != "echo") return false;
    reply->resolve(kivo::json::Value(true));
    return true;
  });
  sim::HeadlessHost host(desktop.bridge, nullptr);
  // Returning here is simple because no thread of this function has been started yet.
  if (!host.start(0).ok()) return 1;
  // The main loop needs its own thread because this one is the client and blocks until each answer
  // arrives.
  std::thread loop([&] { desktop.scheduler.run_loop(); });
  MinimalResponder floor;

  std::printf("%d invokes over one kept-alive connection, best of 5 runs (the answer goes through the program's main loop)\n",
              kRequests);
  // The quiet figures are also the baseline for the ratios of the loaded runs below.
  auto [quiet, peer] = invoke_latency(host.port(), floor.port(), host.token());
  std::printf("host p50 %7.1f us  p99 %7.1f us | minimal responder p50 %7.1f us  p99 %7.1f us | ratio p50 %.2fx p99 %.2fx\n",
              quiet.p50, quiet.p99, peer.p50, peer.p99, quiet.p50 / peer.p50, quiet.p99 / peer.p99);
  std::printf("context switches per request (client included): host %.2f | minimal responder %.2f\n", quiet.switches,
              peer.switches);

  Percentiles turns = invoke_latency(host.port(), 0, host.token(), 2).host;
  std::printf("two connections taking turns: p50 %7.1f us  p99 %7.1f us, %.2f context switches per request\n", turns.p50,
              turns.p99, turns.switches);

  std::vector<int> open;
  // These connections send nothing and stay open through both remaining measurements. Both ends
  // live in this process, so each connection can take two of its descriptors, which matters when
  // raising the count.
  for (int i = 0; i < 200; ++i) open.push_back(dial(host.port()));
  Percentiles idle = invoke_latency(host.port(), 0, host.token()).host;
  std::printf("with 200 idle connections open: p50 %7.1f us  p99 %7.1f us | ratio to none p99 %.2fx\n", idle.p50,
              idle.p99, idle.p99 / quiet.p99);
  for (int i = 0; i < 200; ++i) {
    int fd = dial(host.port());
    // A request line and one header without the blank line that ends a head: the request stays
    // unfinished for as long as the connection is open.
    const std::string start = "POST /__kivo/invoke HTTP/1.1\r\nX-Dribble: 1\r\n";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    open.push_back(fd);
  }
  Percentiles loaded = invoke_latency(host.port(), 0, host.token()).host;
  std::printf("with 200 idle + 200 slow connections open: p50 %7.1f us  p99 %7.1f us | ratio to none p99 %.2fx\n",
              loaded.p50, loaded.p99, loaded.p99 / quiet.p99);
  for (int fd : open) ::close(fd);

  // The scheduler must be stopped before the join, which waits for run_loop to return. The join in
  // turn must come before desktop goes out of scope, as the loop thread uses it by reference.
  host.stop();
  desktop.scheduler.stop();
  loop.join();
  return 0;
}
