#pragma once
// The headless page host's connections: one I/O thread (epoll) for every socket, so an idle
// kept-alive connection costs nothing and a slow one holds no worker; requests are answered by a
// small pool of workers, invokes on the program's main loop (which, while idle, reads the
// connections it answered on last itself). Every request has a deadline, every body a size limit, and each event
// stream a bounded queue: a reader that stops reading is dropped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sim/headless_host_http.hpp"
#include "support/result.hpp"
#include "support/socket_peer/peer_user.hpp"

namespace kivo::platform::sim {

class HostConnection;
class SimScheduler;

struct HostLimits {
  std::chrono::milliseconds request_deadline{10'000};    // first byte of a request to its last
  std::chrono::milliseconds first_byte_deadline{10'000};  // a new connection to its first byte
  std::chrono::milliseconds idle_timeout{120'000};       // a kept-alive connection with no request
  std::chrono::milliseconds stream_ping{15'000};       // comment lines that keep streams alive
  // At the cap a new connection closes the oldest one that has no request being answered (one
  // that is refused or only drained before closing first, then one that never sent a byte, then
  // an idle kept-alive one, then one still sending its request): a flood of silent sockets or a
  // churn of refused requests cannot lock the pages out. Also kept below the process's
  // descriptor limit.
  std::size_t max_connections = 1024;
  std::size_t max_streams = 256;
  std::size_t stream_queue_bytes = 4u << 20;  // unsent event bytes before the stream is dropped
  unsigned workers = 4;
  HttpLimits http;
  // The user at the other end of a new connection. Anyone on the machine can reach loopback, and
  // what a page or a sign-in address carries (a name, a cookie, a one-time secret) can leak to
  // other users: only connections of the program's own user are served at all; any other gets
  // a plain 403 to whatever it sends, on every route, before anything of it is parsed.
  std::function<std::optional<uid_t>(int fd)> peer_uid = socket_peer::peer_uid;
};

struct HostHandlers {
  // A refusal decided on the head alone ends the exchange before the body is read.
  std::function<std::optional<HttpResponse>(const HttpRequest&)> refuse_head;
  std::function<bool(const HttpRequest&)> is_event_stream;
  // Runs on a worker, or on the I/O thread itself when `answer_inline` says the request costs
  // nothing there (a hop fewer); `done` may be called from any thread, once.
  std::function<void(HttpRequest, std::function<void(HttpResponse)>)> answer;
  std::function<bool(const HttpRequest&)> answer_inline;
  // Attaches an event stream: `send` takes whole SSE messages (from any thread) and answers
  // false once the stream is gone. Returns a subscription to pass to `detach`.
  std::function<int(const HttpRequest&, std::function<bool(std::string)> send)> attach_stream;
  std::function<void(int)> detach_stream;
};

class HostServer {
 public:
  HostServer(HostHandlers handlers, HostLimits limits);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // Binds 127.0.0.1 (port 0: ephemeral) and [::1] on the same port, and serves on a thread of its
  // own; answers the port. Browsers try [::1] first for localhost names: that port must not be
  // left to someone else (an ephemeral port taken there is traded for another; a given one fails).
  // A machine without IPv6 loopback has no [::1] to take.
  support::Result<std::uint16_t> start(std::uint16_t port);
  // The same in two steps: bind (as start does; may be tried again with another port after a
  // failure), then serve.
  support::Result<std::uint16_t> bind(std::uint16_t port);
  void serve();
  // Lets `loop` (the program's main loop, which runs the invokes) read and answer a kept-alive
  // connection itself while it is idle. Call before start(); stop() detaches it.
  void answer_on_main_loop(SimScheduler& loop);
  void stop();

  std::size_t open_connections() const;

 private:
  friend class HostConnection;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kivo::platform::sim
