/*
 * Runs the bridge's two listeners, loopback TCP and a Unix socket, each on its own thread that
 * binds, hands the socket to serve_connections() and closes it afterwards. start() stores
 * callbacks and options before launching the threads, which then read them without a lock. The
 * threads report back through atomics and, for the Unix side, a status under a mutex. One eventfd,
 * written by stop(), ends both the bind retries and the serving loops, so it may be closed only
 * after both threads are joined.
 */
#include "companion/agent_bridge/agent_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "companion/agent_bridge/agent_socket.hpp"

namespace kivo::agent_bridge {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 128;
// How long the start-up probe waits for a listener already at the socket path.
constexpr std::chrono::milliseconds kProbeDeadline{500};

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool unix_socket_is_live(const std::string& path) {
  const int fd = connect_unix(path, Clock::now() + kProbeDeadline);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The condition is tested before the clock, so a zero wait still reads it once and returns without
// sleeping.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  while (!pred()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{5});
  }
  return true;
}

}  // namespace

BridgeListeners::~BridgeListeners() { stop(); }

// A second start() ends the previous run first: a joinable thread cannot be assigned over, and the
// fields below must not change while a listener reads them.
void BridgeListeners::start(DeliverFn deliver, ListenerOptions options, UnixSettledFn on_unix_settled) {
  stop();
  deliver_ = std::move(deliver);
  options_ = std::move(options);
  on_unix_settled_ = std::move(on_unix_settled);
  {
    std::lock_guard lock(status_mutex_);
    unix_status_ = {};
  }
  stopping_ = false;
  tcp_done_ = unix_done_ = false;
  tcp_port_ = 0;
  unix_listening_ = false;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    tcp_done_ = unix_done_ = true;
    // Without the wake descriptor no thread is started, so the callback runs here on the caller's
    // thread, with an empty serving path.
    settle_unix({.fixed_path = options_.socket_path});
    return;
  }
  try {
    tcp_thread_ = std::thread([this] { run_tcp(); });
  } catch (const std::system_error&) {
    tcp_done_ = true;  // the other listener still starts
  }
  try {
    unix_thread_ = std::thread([this] { run_unix(); });
  } catch (const std::system_error&) {
    unix_done_ = true;
    settle_unix({.fixed_path = options_.socket_path});
  }
}

// Does nothing harmful when never started or already stopped. It must not be called from a
// callback running on a listener thread, which would then try to join itself.
void BridgeListeners::stop() {
  stopping_ = true;
  if (wake_fd_ >= 0) {
    // Neither listener reads the eventfd back to zero, so this single write stays visible to both,
    // whichever polls first.
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
  if (tcp_thread_.joinable()) tcp_thread_.join();
  if (unix_thread_.joinable()) unix_thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  wake_fd_ = -1;
}

unsigned short BridgeListeners::tcp_port(std::chrono::milliseconds wait) const {
  // Waiting also ends on tcp_done_, so a failed bind returns 0 early instead of using up the whole
  // wait.
  wait_until([this] { return tcp_port_.load() != 0 || tcp_done_.load(); }, wait);
  return tcp_port_;
}

bool BridgeListeners::unix_listening(std::chrono::milliseconds wait) const {
  wait_until([this] { return unix_listening_.load() || unix_done_.load(); }, wait);
  return unix_listening_;
}

bool BridgeListeners::unix_done(std::chrono::milliseconds wait) const {
  wait_until([this] { return unix_done_.load(); }, wait);
  return unix_done_;
}

UnixSocketStatus BridgeListeners::unix_status() const {
  std::lock_guard lock(status_mutex_);
  return unix_status_;
}

void BridgeListeners::settle_unix(UnixSocketStatus status) {
  status.settled = true;
  {
    std::lock_guard lock(status_mutex_);
    unix_status_ = status;
  }
  // Called with the mutex released, so the callback may itself ask unix_status().
  if (on_unix_settled_) on_unix_settled_(status);
}

bool BridgeListeners::pause_unless_stopped(std::chrono::milliseconds pause) const {
  pollfd p{wake_fd_, POLLIN, 0};
  // poll() gives 0 only when the full pause has passed; a wake-up or an error reads as stopped,
  // and the callers give up.
  return ::poll(&p, 1, static_cast<int>(pause.count())) == 0 && !stopping_;
}

void BridgeListeners::run_tcp() {
  name_this_thread("kivo-agent-tcp");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    tcp_done_ = true;
    return;
  }
  // Allows the bind while closed connections of a previous run still linger in time-wait, as after
  // a relaunch.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto give_up = Clock::now() + options_.bind_retry_for;
  bool bound = false;
  while (!stopping_) {
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, kListenBacklog) == 0) {
      bound = true;
      break;
    }
    if (Clock::now() >= give_up || !pause_unless_stopped(options_.bind_retry_every)) break;
  }
  if (!bound) {
    ::close(fd);
    tcp_done_ = true;
    return;
  }
  // With port 0 the kernel picks one, so the real number is read back for tcp_port() and the
  // request policy.
  sockaddr_in actual{};
  socklen_t len = sizeof actual;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &len);
  const unsigned short port = ntohs(actual.sin_port);
  // Published after listen(), so whoever sees a port here can already connect.
  tcp_port_ = port;
  serve_connections(fd, wake_fd_, tcp_policy(port), deliver_, options_.serve);
  ::close(fd);
  tcp_done_ = true;
}

// Each round examines the path afresh. A foreign owner ends the attempt at once, a live socket of
// the same user is waited for, and a dead leftover is unlinked because bind() fails on an existing
// name. The caller owns the returned descriptor.
int BridgeListeners::claim_socket_path(const std::string& path, std::optional<uid_t>& foreign_owner) {
  sockaddr_un addr{};
  if (!fill_unix_address(path, addr)) return -1;
  // A live socket belongs to another running instance; it may be an old one on its way out
  // after an update, so ask again for a little while before giving up.
  const auto give_up = Clock::now() + options_.bind_retry_for;
  while (!stopping_) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
      // In a shared directory another user can plant the path; reports sent there would reach them.
      if (st.st_uid != ::geteuid()) {
        foreign_owner = st.st_uid;
        return -1;
      }
      if (unix_socket_is_live(path)) {
        if (Clock::now() >= give_up || !pause_unless_stopped(options_.bind_retry_every)) return -1;
        continue;
      }
      ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Owner-only from the start: Linux gives the socket file the mode of the socket's inode.
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, kListenBacklog) == 0) {
      ::chmod(path.c_str(), 0600);
      return fd;
    }
    ::close(fd);
    if (Clock::now() >= give_up || !pause_unless_stopped(options_.bind_retry_every)) return -1;
  }
  return -1;
}

void BridgeListeners::run_unix() {
  name_this_thread("kivo-agent-uds");
  UnixSocketStatus status;
  status.fixed_path = options_.socket_path;
  std::string path = options_.socket_path;
  int fd = claim_socket_path(path, status.fixed_path_owner);
  // Only a foreign owner leads to the private path; a socket that a running instance of the same
  // user keeps leaves this listener without one.
  if (status.fixed_path_owner) {
    const unsigned owner = *status.fixed_path_owner;
    // A foreign owner of the private path is not reported, as the status describes only the
    // well-known one.
    std::optional<uid_t> ignored;
    path = options_.private_socket_path;
    fd = path.empty() ? -1 : claim_socket_path(path, ignored);
    if (fd >= 0)
      std::fprintf(stderr, "kivo-tovli: %s belongs to another user (uid %u); the agent bridge listens on %s and loopback TCP\n",
                   options_.socket_path.c_str(), owner, path.c_str());
    else
      std::fprintf(stderr, "kivo-tovli: %s belongs to another user (uid %u); the agent bridge listens on loopback TCP only\n",
                   options_.socket_path.c_str(), owner);
  }
  if (fd >= 0) status.serving = path;
  if (fd >= 0) unix_listening_ = true;
  settle_unix(status);
  if (fd < 0) {
    unix_done_ = true;
    return;
  }
  serve_connections(fd, wake_fd_, unix_policy(), deliver_, options_.serve);
  ::close(fd);
  ::unlink(path.c_str());
  // Set last, so unix_done() turns true only after the descriptor is closed and the path unlinked.
  unix_done_ = true;
}

}  // namespace kivo::agent_bridge
