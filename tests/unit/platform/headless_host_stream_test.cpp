// The host server's event streams on their own, with handlers of the test's making.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/sim/headless_host_server.hpp"

namespace kivo::platform::sim {
namespace {

using namespace std::chrono_literals;

// A plain socket that asks for the stream and collects what comes, on a thread of its own.
class RawStreamReader {
 public:
  explicit RawStreamReader(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (connected_) connected_ = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    thread_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return;
        if (std::string(buf, std::size_t(n)).find(": ready") != std::string::npos) ready_ = true;
      }
    });
  }
  ~RawStreamReader() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool connected() const { return connected_; }
  bool ready() const { return ready_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::thread thread_;
};

// A reader acts on ": ready" (asks for something that emits an event at once): by then the stream
// must take events. The handler holds the attaching back a while, as a busy machine may.
TEST(HostServerStream, ReadyComesOnlyOnceTheStreamTakesEvents) {
  std::atomic<bool> ready_before_attached{false};
  std::atomic<bool> attached{false};
  std::atomic<RawStreamReader*> reading{nullptr};
  HostHandlers handlers;
  handlers.refuse_head = [](const HttpRequest&) { return std::optional<HttpResponse>(); };
  handlers.is_event_stream = [](const HttpRequest&) { return true; };
  handlers.answer = [](HttpRequest, std::function<void(HttpResponse)> done) { done(HttpResponse{404, "text/plain", "", {}, true}); };
  handlers.attach_stream = [&](const HttpRequest&, std::function<bool(std::string)>) {
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
      RawStreamReader* r = reading.load();
      if (r && r->ready()) ready_before_attached = true;
      std::this_thread::sleep_for(5ms);
    }
    attached = true;
    return 1;
  };
  handlers.detach_stream = [](int) {};
  HostServer server(std::move(handlers), HostLimits{});
  auto port = server.start(0);
  ASSERT_TRUE(port.ok()) << port.error();
  {
    RawStreamReader r(port.value());
    reading = &r;
    ASSERT_TRUE(r.connected());
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!(attached && r.ready()) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(r.ready());
    reading = nullptr;
  }
  EXPECT_FALSE(ready_before_attached) << "\": ready\" reached the reader before the stream was attached";
  server.stop();
}

}  // namespace
}  // namespace kivo::platform::sim
