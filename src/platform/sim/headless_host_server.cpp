#include "platform/sim/headless_host_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "platform/sim/headless_host_loop.hpp"

namespace kivo::platform::sim {
namespace {

using asio::ip::tcp;
using ErrorCode = std::error_code;

constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr auto kDrainTime = std::chrono::milliseconds(500);
// A client that has just connected has had no time to send its request yet (a browser opens several
// sockets at once and writes on them a moment later): at the cap it is closed only when nothing
// else can go, or a flood would make a page's own new connections close each other.
constexpr auto kNewcomerGrace = std::chrono::seconds(1);

// Unsent bytes of one event stream, filled from any thread and sent by the I/O thread.
struct StreamOutbox {
  std::mutex mutex;
  std::string pending;
  bool flushing = false;
  bool dropped = false;
};

}  // namespace

class HostConnection;

struct HostServer::Impl : std::enable_shared_from_this<HostServer::Impl> {
  HostHandlers handlers;
  HostLimits limits;
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  struct Listener {
    Listener(asio::io_context& io, tcp protocol) : acceptor(io), retry(io), protocol(protocol) {}
    tcp::acceptor acceptor;
    asio::steady_timer retry;  // after running out of descriptors
    tcp protocol;
  };
  Listener v4{io, tcp::v4()};
  Listener v6{io, tcp::v6()};  // [::1] on the same port, when the machine has it
  std::size_t max_connections = 0;  // the limit, kept below the descriptor limit
  std::unique_ptr<asio::thread_pool> workers;
  std::thread thread;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> streams{0};
  std::atomic<int> streams_flushing{0};  // streams with events not yet handed to their socket
  std::list<std::weak_ptr<HostConnection>> live;  // I/O thread only
  SimScheduler* loop = nullptr;                    // the main loop that answers on lent connections
  std::unique_ptr<MainLoopWait> loop_wait;         // kept while any connection may reach it
  asio::posix::stream_descriptor loop_busy{io};    // readable when the loop keeps its loans too long

  std::mutex post_mutex;
  bool running = false;

  Impl(HostHandlers h, HostLimits l) : handlers(std::move(h)), limits(l) {}

  // Runs fn on the I/O thread, unless the server has stopped.
  template <class Fn>
  void post(Fn&& fn) {
    std::lock_guard<std::mutex> g(post_mutex);
    if (running) asio::post(io, std::forward<Fn>(fn));
  }

  void accept(Listener& on);
  void take(tcp::socket socket);
  // Closes the connection a new one replaces at the cap; false when every one is busy.
  bool evict_one();

  // The main loop stays busy with connections lent to it: take them back.
  void watch_loop_busy() {
    loop_busy.async_wait(asio::posix::descriptor_base::wait_read, [self = shared_from_this()](ErrorCode ec) {
      if (ec) return;
      self->watch_loop_busy();  // first, so that the next expiry is not missed
      self->loop_wait->take_back_if_busy();
    });
  }
};

// Who owns what: the I/O thread owns a connection, except while busy_ (a request is being
// answered). Then the I/O thread runs nothing of it but close(), and the request's parser, the
// inbox and the socket's reads and writes belong to the thread answering: a worker, or the main
// loop, which may keep the connection on loan after answering (its socket taken out of the I/O
// thread's epoll) and read the next request itself. Every way back to the I/O thread is a post that
// first puts the socket back (reclaim). Sending and closing meet under socket_mutex_.
class HostConnection : public std::enable_shared_from_this<HostConnection>, public LoanedSocket {
 public:
  HostConnection(std::shared_ptr<HostServer::Impl> server, tcp::socket socket)
      : server_(std::move(server)),
        socket_(std::move(socket)),
        timer_(server_->io),
        parser_(server_->limits.http) {
    ErrorCode ec;
    const auto local = socket_.local_endpoint(ec);
    if (!ec) protocol_ = local.protocol();
    ++server_->connections;
    // Asked once, while the peer's socket is surely open: its later requests on this connection
    // cost nothing more.
    const auto& peer_uid = server_->limits.peer_uid;
    foreign_ = !socket_peer::is_own_user(peer_uid ? peer_uid(socket_.native_handle()) : std::nullopt);
  }
  ~HostConnection() override {
    detach();
    if (loaned_fd_ >= 0) ::close(loaned_fd_);
    --server_->connections;
  }

  // Where this connection stands, for choosing one to close at the cap (I/O thread).
  enum class Standing { Ending, Silent, Idle, Arriving, Newcomer, Busy };
  Standing standing(std::chrono::steady_clock::time_point now) const {
    if (closed_) return Standing::Busy;
    // A refusal, a connection only drained before it closes or another user's serves no one: it
    // goes first, or a churn of refused requests would hold every slot.
    if (ending_ || foreign_) return Standing::Ending;
    if (busy_ || streaming_) return Standing::Busy;
    if (!started_ && fresh_) return now - accepted_at_ < kNewcomerGrace ? Standing::Newcomer : Standing::Silent;
    if (!started_) return Standing::Idle;
    return Standing::Arriving;
  }

  void start() {
    ErrorCode ec;
    // Answers go out in one write; never wait for the peer's delayed ACK.
    socket_.set_option(tcp::no_delay(true), ec);
    read_more();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    timer_.cancel();
    detach();
    ErrorCode ec;
    std::lock_guard<std::mutex> g(socket_mutex_);
    socket_.close(ec);
    if (loaned_fd_ >= 0) ::close(std::exchange(loaned_fd_, -1));
  }

  // Main loop: the next request arrived on the lent socket. An invoke is answered right here;
  // anything else (a partial or refused request, another route, the peer's end) goes back to the
  // I/O thread with the bytes read so far.
  void readable() override {
    ssize_t n = -1;
    int error = 0;
    {
      std::lock_guard<std::mutex> g(socket_mutex_);
      if (closed_ || loaned_fd_ < 0) return;
      n = ::recv(loaned_fd_, buf_.data(), buf_.size(), MSG_DONTWAIT);
      error = errno;
    }
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)) {
      if (!server_->loop_wait->lend(shared_from_this())) hand_back(false);
      return;
    }
    if (n <= 0) return hand_back(false);  // the I/O thread meets the end or the error itself
    inbox_.append(buf_.data(), static_cast<std::size_t>(n));
    inbox_.erase(0, parser_.feed(inbox_));
    const auto& handlers = server_->handlers;
    if (parser_.state() == HttpRequestParser::State::Done && inbox_.empty() && handlers.answer_inline &&
        !handlers.refuse_head(parser_.request()) && !handlers.is_event_stream(parser_.request()) &&
        handlers.answer_inline(parser_.request())) {
      head_checked_ = true;
      return dispatch();
    }
    server_->post([self = shared_from_this()] {
      if (!self->reclaim()) return;
      // Its deadline starts now, a moment after its first byte.
      self->busy_ = false;
      self->started_ = true;
      self->arm(self->server_->limits.request_deadline);
      self->process();
    });
  }

  int loan_fd() override {
    std::lock_guard<std::mutex> g(socket_mutex_);
    return loaned_fd_;
  }

  void hand_back(bool expired) override {
    server_->post([self = shared_from_this(), expired] {
      if (!self->reclaim()) return;
      if (expired) return self->close();
      self->answered();
    });
  }

 private:
  void arm(std::chrono::milliseconds after) {
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this()](ErrorCode ec) {
      if (ec || self->closed_ || self->busy_ || self->streaming_) return;
      // A request that is not complete by its deadline is answered 408 once its read is
      // cancelled; a kept-alive connection left idle just ends.
      if (!self->started_) return self->close();
      self->timed_out_ = true;
      ErrorCode ignored;
      self->socket_.cancel(ignored);
    });
  }

  void read_more() {
    if (closed_) return;
    if (!started_) arm(fresh_ ? server_->limits.first_byte_deadline : server_->limits.idle_timeout);
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (self->timed_out_ && !self->closed_)
        return self->respond(HttpResponse{408, "text/plain; charset=utf-8", "request timeout", {}, true}, false);
      if (ec || self->closed_) return self->close();
      if (!self->started_) {
        self->started_ = true;
        self->fresh_ = false;
        self->arm(self->server_->limits.request_deadline);
      }
      self->inbox_.append(self->buf_.data(), n);
      self->process();
    });
  }

  void process() {
    if (closed_ || busy_ || streaming_) return;
    // Another user learns nothing here, not even how its request parses.
    if (foreign_) return respond(HttpResponse{403, "text/plain; charset=utf-8", "forbidden user", {}, true}, false);
    if (!inbox_.empty() && !started_) {
      // Pipelined bytes of the next request: its deadline starts now.
      started_ = true;
      arm(server_->limits.request_deadline);
    }
    std::size_t used = parser_.feed(inbox_);
    inbox_.erase(0, used);
    if (parser_.state() == HttpRequestParser::State::Failed) {
      return respond(HttpResponse{parser_.error_status(), "text/plain; charset=utf-8", parser_.error_text(), {}, true},
                     false);
    }
    if (parser_.head_complete() && !head_checked_) {
      head_checked_ = true;
      if (auto refusal = server_->handlers.refuse_head(parser_.request())) {
        // Refused on the head: the body is never read, so the connection cannot go on.
        refusal->close = true;
        return respond(std::move(*refusal), false);
      }
      if (server_->handlers.is_event_stream(parser_.request())) return open_stream();
    }
    if (parser_.state() != HttpRequestParser::State::Done) return read_more();

    busy_ = true;
    timer_.cancel();
    dispatch();
  }

  // Hands the complete request to its route: at once on this thread when it costs nothing here,
  // else to a worker.
  void dispatch() {
    HttpRequest request = std::move(parser_.request());
    const bool keep_alive = request.keep_alive;
    auto done = [self = shared_from_this(), keep_alive](HttpResponse response) {
      self->answer(std::move(response), keep_alive);
    };
    const auto& handlers = server_->handlers;
    if (handlers.answer_inline && handlers.answer_inline(request)) return handlers.answer(std::move(request), std::move(done));
    asio::post(*server_->workers, [server = server_.get(), done = std::move(done), request = std::move(request)]() mutable {
      server->handlers.answer(std::move(request), std::move(done));
    });
  }

  // Takes an answer on whichever thread settled it (usually the program's main loop). An answer
  // that keeps the connection goes out from that thread at once. On the main loop the connection
  // then stays lent to it, so the next request is read, run and answered there without waking the
  // I/O thread; elsewhere the I/O thread sends what the socket did not take and reads on.
  void answer(HttpResponse response, bool keep_alive) {
    auto server = server_;
    const bool close_after = !keep_alive || response.close;
    if (close_after) {
      server->post([self = shared_from_this(), keep_alive, response = std::move(response)]() mutable {
        if (self->reclaim()) self->respond(std::move(response), keep_alive);
      });
      return;
    }
    std::string out = serialize_response(response, true);
    std::size_t sent = 0;
    // Events the call emitted reach their streams first: while any are still queued, the I/O
    // thread sends the answer after them.
    const bool after_events = server->streams_flushing.load() > 0;
    if (!after_events) {
      std::lock_guard<std::mutex> g(socket_mutex_);
      if (!closed_) {
        const int fd = loaned_fd_ >= 0 ? loaned_fd_ : socket_.native_handle();
        ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent = static_cast<std::size_t>(n);
      }
    }
    if (!after_events && sent == out.size() && inbox_.empty() && lend_to_loop()) {
      parser_.reset();
      head_checked_ = false;
      return;
    }
    server->post([self = shared_from_this(), out = std::move(out), sent]() mutable {
      if (!self->reclaim()) return;
      if (sent == out.size()) return self->answered();
      self->out_ = out.substr(sent);
      asio::async_write(self->socket_, asio::buffer(self->out_), [self](ErrorCode ec, std::size_t) {
        if (ec) return self->close();
        self->answered();
      });
    });
  }

  // On the main loop, right after answering: keeps the connection there, its socket out of the
  // I/O thread's epoll (else every request would wake that thread too).
  bool lend_to_loop() {
    MainLoopWait* wait = server_->loop_wait.get();
    if (!wait || !wait->on_loop()) return false;
    {
      std::lock_guard<std::mutex> g(socket_mutex_);
      if (closed_) return false;
      if (loaned_fd_ < 0) {
        ErrorCode ec;
        const int fd = socket_.release(ec);
        if (ec) return false;
        loaned_fd_ = fd;
      }
    }
    return wait->lend(shared_from_this());
  }

  // I/O thread, taking the connection back: its socket returns to the I/O thread's epoll.
  // False when the connection is closed.
  bool reclaim() {
    std::lock_guard<std::mutex> g(socket_mutex_);
    if (closed_) return false;
    if (loaned_fd_ < 0) return true;
    ErrorCode ec;
    socket_.assign(protocol_, loaned_fd_, ec);
    if (ec) {
      ::close(std::exchange(loaned_fd_, -1));
      closed_ = true;
      return false;
    }
    loaned_fd_ = -1;
    return true;
  }

  // The answer is out on a kept connection: read the next request.
  void answered() {
    out_.clear();
    busy_ = false;
    started_ = false;
    head_checked_ = false;
    parser_.reset();
    process();
  }

  void respond(HttpResponse response, bool keep_alive) {
    if (closed_) return;
    const bool close_after = !keep_alive || response.close;
    out_ = serialize_response(response, !close_after);
    busy_ = true;
    ending_ = response.close;  // a refusal or a failed request: the exchange ends with it
    timer_.cancel();
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), close_after](ErrorCode ec, std::size_t) {
      if (ec) return self->close();
      if (close_after) return self->close_gracefully();
      self->answered();
    });
  }

  // Ends the connection after an answer without reading the request's body: the peer gets the
  // answer before the end, not a reset caused by the bytes left unread.
  void close_gracefully() {
    if (closed_) return;
    ending_ = true;
    ErrorCode ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    timer_.expires_after(kDrainTime);
    timer_.async_wait([self = shared_from_this()](ErrorCode e) {
      if (!e) self->close();
    });
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kDrainBytes) return self->close();
      self->drain();
    });
  }

  void open_stream() {
    streaming_ = true;
    timer_.cancel();
    if (server_->streams >= server_->limits.max_streams) {
      streaming_ = false;
      return respond(HttpResponse{503, "text/plain; charset=utf-8", "too many event streams", {}, true}, false);
    }
    ++server_->streams;
    counted_stream_ = true;
    outbox_ = std::make_shared<StreamOutbox>();
    outbox_->pending = event_stream_head() + ": ready\n\n";
    outbox_->flushing = true;
    ++server_->streams_flushing;
    // Attached before ": ready" goes out: a reader that acts on it (asks for what emits an event)
    // must find the stream already taking events.
    subscription_ = server_->handlers.attach_stream(parser_.request(), sender());
    flush();
    ping();
    watch_peer();
  }

  // Takes SSE messages from any thread; drops the stream when its reader falls too far behind.
  std::function<bool(std::string)> sender() {
    std::weak_ptr<HostServer::Impl> weak_server = server_;
    std::weak_ptr<HostConnection> weak_self = weak_from_this();
    return [weak_server, weak_self, outbox = outbox_, cap = server_->limits.stream_queue_bytes](std::string message) {
      bool schedule = false, drop = false;
      {
        std::lock_guard<std::mutex> g(outbox->mutex);
        if (outbox->dropped) return false;
        if (outbox->pending.size() + message.size() > cap) {
          outbox->dropped = drop = true;
          outbox->pending.clear();
          outbox->pending.shrink_to_fit();
        } else {
          outbox->pending += message;
          schedule = !outbox->flushing;
          outbox->flushing = true;
        }
      }
      if (schedule || drop) {
        if (auto s = weak_server.lock()) {
          if (schedule) ++s->streams_flushing;
          s->post([weak_self, drop] {
            if (auto c = weak_self.lock()) drop ? c->close() : c->flush();
          });
        }
      }
      return !drop;
    };
  }

  void flush() {
    if (closed_) return;
    {
      std::lock_guard<std::mutex> g(outbox_->mutex);
      out_.clear();
      out_.swap(outbox_->pending);
      if (out_.empty()) {
        outbox_->flushing = false;
        --server_->streams_flushing;
        return;
      }
    }
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      if (ec) return self->close();
      self->flush();
    });
  }

  void ping() {
    timer_.expires_after(server_->limits.stream_ping);
    timer_.async_wait([self = shared_from_this(), send = sender()](ErrorCode ec) {
      if (ec || self->closed_) return;
      send(": ping\n\n");
      self->ping();
    });
  }

  // A stream's reader sends nothing more; its end (or anything it sends) ends the stream.
  void watch_peer() {
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      if (ec) return self->close();
      self->watch_peer();
    });
  }

  void detach() {
    if (outbox_) {
      std::lock_guard<std::mutex> g(outbox_->mutex);
      outbox_->dropped = true;
      if (std::exchange(outbox_->flushing, false)) --server_->streams_flushing;
    }
    if (subscription_) {
      server_->handlers.detach_stream(subscription_);
      subscription_ = 0;
    }
    if (counted_stream_) {
      counted_stream_ = false;
      --server_->streams;
    }
  }

  std::shared_ptr<HostServer::Impl> server_;
  tcp::socket socket_;
  tcp protocol_ = tcp::v4();  // [::1] or 127.0.0.1, for taking the socket back from a loan
  asio::steady_timer timer_;
  std::array<char, 16 * 1024> buf_{};
  std::string inbox_;  // received, not yet parsed
  std::string out_;    // being written
  HttpRequestParser parser_;
  bool started_ = false;       // bytes of the current request arrived
  bool fresh_ = true;          // no byte has arrived yet on this connection
  const std::chrono::steady_clock::time_point accepted_at_ = std::chrono::steady_clock::now();
  bool head_checked_ = false;  // the guards judged the current head
  bool busy_ = false;          // answering: nothing is read meanwhile
  bool ending_ = false;        // refused, or drained before closing: the first to go at the cap
  bool streaming_ = false;
  bool foreign_ = false;  // the peer is not the program's own user (or cannot be told)
  std::atomic<bool> closed_{false};  // also read by the thread that answers
  std::mutex socket_mutex_;           // an answer sent from another thread never meets a closing socket
  int loaned_fd_ = -1;                // the socket while lent to the main loop (out of asio's hands)
  bool timed_out_ = false;
  bool counted_stream_ = false;
  std::size_t drained_ = 0;
  std::shared_ptr<StreamOutbox> outbox_;
  int subscription_ = 0;
};

void HostServer::Impl::accept(Listener& on) {
  // Accepted with accept4 rather than asio's accept: a connection must be close-on-exec from its
  // first moment, or a program started meanwhile (the relaunch after an update) would inherit it.
  on.acceptor.async_wait(tcp::acceptor::wait_read, [self = shared_from_this(), &on](ErrorCode ec) {
    if (ec == asio::error::operation_aborted || !on.acceptor.is_open()) return;
    tcp::socket socket(self->io);
    if (!ec) {
      const int fd = ::accept4(on.acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
      const int error = errno;
      if (fd < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED))
        return self->accept(on);
      if (fd < 0) {
        ec = ErrorCode(error, asio::error::get_system_category());
      } else {
        socket.assign(on.protocol, fd, ec);
        if (ec) ::close(fd);
      }
    }
    if (ec) {
      // Out of descriptors: one connection that is doing nothing makes room; with none, wait a
      // moment instead of spinning on the error.
      if ((ec == asio::error::no_descriptors || ec.value() == ENFILE) && self->evict_one()) {
        self->post([self, &on] { self->accept(on); });
        return;
      }
      on.retry.expires_after(std::chrono::milliseconds(100));
      on.retry.async_wait([self, &on](ErrorCode e) {
        if (!e) self->accept(on);
      });
      return;
    }
    self->take(std::move(socket));
    self->accept(on);
  });
}

void HostServer::Impl::take(tcp::socket socket) {
  if (connections >= max_connections && !evict_one()) return;  // every one busy: this one goes
  auto connection = std::make_shared<HostConnection>(shared_from_this(), std::move(socket));
  if (live.size() > 2 * connections + 64)
    live.remove_if([](const std::weak_ptr<HostConnection>& w) { return w.expired(); });
  live.push_back(connection);
  connection->start();
}

bool HostServer::Impl::evict_one() {
  using Standing = HostConnection::Standing;
  // Oldest first; of the kinds that do nothing now, the most harmless goes first.
  const auto now = std::chrono::steady_clock::now();
  std::shared_ptr<HostConnection> choice[static_cast<int>(Standing::Busy)];
  for (auto it = live.begin(); it != live.end();) {
    auto c = it->lock();
    const Standing standing = c ? c->standing(now) : Standing::Busy;
    if (standing == Standing::Busy) {
      it = c ? std::next(it) : live.erase(it);
      continue;
    }
    auto& slot = choice[static_cast<int>(standing)];
    if (!slot) slot = c;
    if (choice[0]) break;
    ++it;
  }
  for (auto& c : choice)
    if (c) {
      c->close();
      return true;
    }
  return false;
}

HostServer::HostServer(HostHandlers handlers, HostLimits limits)
    : impl_(std::make_shared<Impl>(std::move(handlers), limits)) {}

HostServer::~HostServer() { stop(); }

std::size_t HostServer::open_connections() const { return impl_->connections; }

void HostServer::answer_on_main_loop(SimScheduler& loop) {
  Impl& im = *impl_;
  if (im.loop) return;
  auto wait = std::make_unique<MainLoopWait>(im.limits.idle_timeout);
  if (!wait->usable()) return;
  ErrorCode ec;
  const int busy = ::fcntl(wait->busy_fd(), F_DUPFD_CLOEXEC, 0);
  if (busy < 0) return;
  im.loop_busy.assign(busy, ec);
  if (ec) {
    ::close(busy);
    return;
  }
  if (!loop.add_idle_wait(wait.get())) {
    im.loop_busy.close(ec);
    return;
  }
  im.loop_wait = std::move(wait);  // before start(): connections read it without a lock
  im.loop = &loop;
}

namespace {

enum class Bound { Ok, Taken, Unavailable };

// Binds and listens; Unavailable when the address does not exist on this machine.
Bound listen_on(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, ErrorCode& ec) {
  // Close-on-exec from the start: a listener carried into the relaunched program would keep it
  // from listening on the same port.
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    ec = ErrorCode(errno, asio::error::get_system_category());
  } else {
    acceptor.assign(endpoint.protocol(), fd, ec);
    if (ec) ::close(fd);
  }
  if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return Bound::Ok;
  ErrorCode ignored;
  acceptor.close(ignored);
  if (ec == asio::error::address_family_not_supported || ec.value() == EADDRNOTAVAIL) return Bound::Unavailable;
  return Bound::Taken;
}

// Connections stay well below the descriptor limit, raised to its hard ceiling first: a flood
// then meets the cap, where idle connections give way, not a failing accept.
std::size_t connection_cap(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur, 65536) : limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const auto room = static_cast<std::size_t>(limit.rlim_cur);
  return std::max<std::size_t>(1, std::min(wanted, room > 256 ? room - 256 : room / 2));
}

}  // namespace

support::Result<std::uint16_t> HostServer::start(std::uint16_t port) {
  auto bound = bind(port);
  if (bound.ok()) serve();
  return bound;
}

support::Result<std::uint16_t> HostServer::bind(std::uint16_t port) {
  Impl& im = *impl_;
  ErrorCode ec;
  std::uint16_t bound = 0;
  for (int attempt = 0;; ++attempt) {
    if (listen_on(im.v4.acceptor, tcp::endpoint(asio::ip::address_v4::loopback(), port), ec) != Bound::Ok)
      return support::fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
    bound = im.v4.acceptor.local_endpoint().port();
    if (listen_on(im.v6.acceptor, tcp::endpoint(asio::ip::address_v6::loopback(), bound), ec) != Bound::Taken) break;
    ErrorCode ignored;
    im.v4.acceptor.close(ignored);
    // Someone else listens on [::1] at this port; an ephemeral port is traded for another.
    if (port != 0 || attempt == 15)
      return support::fail("cannot listen on [::1]:" + std::to_string(bound) + ": " + ec.message());
  }
  return bound;
}

void HostServer::serve() {
  Impl& im = *impl_;
  im.max_connections = connection_cap(im.limits.max_connections);
  im.workers = std::make_unique<asio::thread_pool>(im.limits.workers);
  {
    std::lock_guard<std::mutex> g(im.post_mutex);
    im.running = true;
  }
  im.accept(im.v4);
  if (im.v6.acceptor.is_open()) im.accept(im.v6);
  if (im.loop_wait) im.watch_loop_busy();
  im.thread = std::thread([server = impl_] {
    pthread_setname_np(pthread_self(), "kivo-host-io");
    server->io.run();
  });
}

void HostServer::stop() {
  Impl& im = *impl_;
  // The main loop lets go of its loan first: it must not wait on a socket being closed.
  if (im.loop) {
    im.loop->remove_idle_wait(im.loop_wait.get());
    im.loop_wait->close();
    im.loop = nullptr;
  }
  {
    std::lock_guard<std::mutex> g(im.post_mutex);
    if (!im.running) return;
    im.running = false;
  }
  // Close everything on the I/O thread; it returns once the last handler has run.
  asio::post(im.io, [&im] {
    ErrorCode ec;
    for (auto* listener : {&im.v4, &im.v6}) {
      listener->acceptor.close(ec);
      listener->retry.cancel();
    }
    im.loop_busy.close(ec);
    for (auto& weak : im.live)
      if (auto c = weak.lock()) c->close();
    im.live.clear();
  });
  im.work.reset();
  if (im.thread.joinable()) im.thread.join();
  if (im.workers) {
    im.workers->join();
    im.workers.reset();
  }
}

}  // namespace kivo::platform::sim
