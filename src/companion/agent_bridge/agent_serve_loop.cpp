#include "companion/agent_bridge/agent_serve_loop.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "companion/agent_bridge/agent_socket.hpp"

namespace kivo::agent_bridge {
namespace {

using Clock = std::chrono::steady_clock;

// After the reply the rest of a refused request is read and dropped, so closing does not reset the
// connection before the client has read the reply; bounded in time and bytes.
constexpr std::chrono::milliseconds kDrainAllowance{1000};
constexpr std::size_t kDrainLimit = std::size_t{1} << 20;
// Pause accepting for this long when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptBackoff{50};
// Connections taken per turn of the loop: a flood waiting to be accepted cannot keep the loop from
// reading the requests already open before their deadlines.
constexpr std::size_t kAcceptBatch = 32;

struct Connection {
  int fd = -1;
  SteadyTime deadline;
  std::string buffer;
  bool draining = false;
  std::size_t drained = 0;
};

class ServeLoop {
 public:
  ServeLoop(int listen_fd, const RequestPolicy& policy, const DeliverFn& deliver, const ServeOptions& options)
      : listen_fd_(listen_fd), policy_(policy), deliver_(deliver), options_(options) {}
  ~ServeLoop() {
    for (auto& c : connections_) ::close(c.fd);
  }

  void run(int wake_fd) {
    std::vector<pollfd> fds;
    for (;;) {
      const auto now = Clock::now();
      close_expired(now);
      const bool accepting = now >= accept_paused_until_;
      fds.clear();
      fds.push_back({wake_fd, POLLIN, 0});
      fds.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
      for (const auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), timeout(now));
      if (ready < 0 && errno != EINTR) return;
      if (ready <= 0) continue;
      if (fds[0].revents) return;
      // Connections first: the ones polled are the first fds.size() - 2 of the queue.
      const std::size_t polled = fds.size() - 2;
      std::size_t index = 0;
      for (std::size_t i = 0; i < polled; ++i) {
        if (fds[i + 2].revents && !read_from(connections_[index])) {
          ::close(connections_[index].fd);
          connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
          continue;
        }
        ++index;
      }
      if (fds[1].revents & POLLIN) accept_batch();
    }
  }

 private:
  // Until the nearest deadline; no timer at all while nothing is open.
  int timeout(SteadyTime now) const {
    SteadyTime next = SteadyTime::max();
    for (const auto& c : connections_) next = std::min(next, c.deadline);
    if (now < accept_paused_until_) next = std::min(next, accept_paused_until_);
    return next == SteadyTime::max() ? -1 : millis_until(next);
  }

  void close_expired(SteadyTime now) {
    for (std::size_t i = 0; i < connections_.size();) {
      Connection& c = connections_[i];
      if (now < c.deadline) {
        ++i;
        continue;
      }
      if (!c.draining && !c.buffer.empty()) {
        reply(c);  // answered from what has arrived, then drained like any other
        ++i;
        continue;
      }
      ::close(c.fd);
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  void accept_batch() {
    for (std::size_t taken = 0; taken < kAcceptBatch; ++taken) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          drop_oldest();
          accept_paused_until_ = Clock::now() + kAcceptBackoff;
        }
        return;
      }
      if (connections_.size() >= options_.max_connections) drop_oldest();
      connections_.push_back(Connection{fd, Clock::now() + options_.deadline, {}, false, 0});
      if (!from_our_user(fd)) answer(connections_.back(), refused_user());
    }
  }

  void drop_oldest() {
    if (connections_.empty()) return;
    ::close(connections_.front().fd);
    connections_.pop_front();
  }

  // False when the connection is finished.
  bool read_from(Connection& c) {
    char chunk[kRequestBufferSize];
    for (;;) {
      const std::size_t room = c.draining ? sizeof chunk : kRequestBufferSize - c.buffer.size();
      const ssize_t n = ::recv(c.fd, chunk, room, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) {
        // The client stopped sending: answer what arrived, if anything.
        if (!c.draining && !c.buffer.empty()) reply(c);
        return false;
      }
      if (c.draining) {
        c.drained += static_cast<std::size_t>(n);
        if (c.drained > kDrainLimit) return false;
        continue;
      }
      c.buffer.append(chunk, static_cast<std::size_t>(n));
      if (request_is_complete(c.buffer)) {
        reply(c);
        return true;
      }
    }
  }

  bool from_our_user(int fd) const {
    return socket_peer::is_own_user(options_.peer_uid ? options_.peer_uid(fd) : std::nullopt);
  }

  static ParseOutcome refused_user() {
    ParseOutcome outcome;
    outcome.kind = OutcomeKind::ForeignUser;
    return outcome;
  }

  void reply(Connection& c) {
    ParseOutcome outcome;
    if (request_state(c.buffer) == RequestState::TooLarge)
      outcome.kind = OutcomeKind::TooLarge;
    else
      outcome = parse_http_agent_request(c.buffer, policy_);
    answer(c, outcome);
  }

  void answer(Connection& c, const ParseOutcome& outcome) {
    bool delivered = false;
    if (outcome.kind == OutcomeKind::Event && deliver_) delivered = deliver_(outcome.event);
    // A reply is a few hundred bytes: it fits a fresh socket's buffer in one write.
    const std::string text = reply_for(outcome, delivered);
    (void)::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    c.buffer.clear();
    c.buffer.shrink_to_fit();
    c.draining = true;
    c.deadline = Clock::now() + kDrainAllowance;
  }

  int listen_fd_;
  const RequestPolicy& policy_;
  const DeliverFn& deliver_;
  ServeOptions options_;
  std::deque<Connection> connections_;  // in accept order
  SteadyTime accept_paused_until_{};
};

}  // namespace

void serve_connections(int listen_fd, int wake_fd, const RequestPolicy& policy, const DeliverFn& deliver,
                       const ServeOptions& options) {
  ServeLoop(listen_fd, policy, deliver, options).run(wake_fd);
}

}  // namespace kivo::agent_bridge
