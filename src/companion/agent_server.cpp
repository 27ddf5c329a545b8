/*
 * Runs the bridge's two listeners, each on a thread of its own. start launches run_tcp and
 * run_unix, which bind with retries, publish that they are ready through atomics and then stay in
 * serve, where every accepted connection goes through handle_http_io. The threads share deliver_
 * and options_, which start replaces only after stop has joined the previous threads. stopping_ is
 * the one signal to finish, and the loops check it between waits.
 */
#include "companion/agent_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "companion/agent_socket.hpp"

namespace kivo::agent_bridge {
namespace {

using Clock = std::chrono::steady_clock;

// Linux allows 15 characters plus the terminator; the names used here have 14.
void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// A socket file left behind with no listener refuses the connection, so only a successful connect
// counts as live. The probe sends nothing, and handle_http_io does not answer an empty request.
bool unix_socket_is_live(const std::string& path) {
  const int fd = connect_unix(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The condition is tested before the clock, so a wait of 0 still checks it once.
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

void handle_http_io(int fd, const DeliverFn& deliver, const RequestPolicy& policy,
                    std::chrono::milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  std::string buffer;
  buffer.reserve(kRequestBufferSize);
  char chunk[kRequestBufferSize];
  while (!request_is_complete(buffer)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Stopping here also keeps a negative timeout away from poll, which would wait without limit.
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Reads at most what still fits. The size is never 0 here, because a full buffer already
    // counts as complete and ends the loop.
    const ssize_t n = ::recv(fd, chunk, kRequestBufferSize - buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  // Whatever arrived is parsed, even if the deadline passed or the peer closed early; a cut-off
  // request then gets an error reply rather than silence.
  if (!buffer.empty()) {
    const ParseOutcome outcome = parse_http_agent_request(buffer, policy);
    bool delivered = false;
    // Runs on the listener's thread, and both listeners can call it at the same time, so the
    // callback has to cope with that. While it runs, this listener accepts no one else.
    if (outcome.kind == OutcomeKind::Event && deliver) delivered = deliver(outcome.event);
    // The reply gets its own short allowance even when reading used the whole deadline.
    (void)send_all(fd, reply_for(outcome, delivered), Clock::now() + kConnectionDeadline);
  }
  ::close(fd);
}

BridgeListeners::~BridgeListeners() { stop(); }

void BridgeListeners::start(DeliverFn deliver, ListenerOptions options) {
  // Joining the old threads first means nobody reads deliver_ or options_ while they are replaced.
  // The flags are reset before the new threads start, so their updates are not overwritten.
  stop();
  deliver_ = std::move(deliver);
  options_ = std::move(options);
  stopping_ = false;
  tcp_done_ = unix_done_ = false;
  tcp_port_ = 0;
  unix_listening_ = false;
  try {
    tcp_thread_ = std::thread([this] { run_tcp(); });
  } catch (const std::system_error&) {
    tcp_done_ = true;  // the other listener still starts
  }
  try {
    unix_thread_ = std::thread([this] { run_unix(); });
  } catch (const std::system_error&) {
    // Lets unix_listening return at once instead of using up its wait.
    unix_done_ = true;
  }
}

// Waits for a connection in progress or a retry pause to end. It can be called repeatedly, since
// joined threads are no longer joinable, but not from the deliver callback, where a thread would
// be joining itself.
void BridgeListeners::stop() {
  stopping_ = true;
  if (tcp_thread_.joinable()) tcp_thread_.join();
  if (unix_thread_.joinable()) unix_thread_.join();
}

unsigned short BridgeListeners::tcp_port(std::chrono::milliseconds wait) const {
  // The done flag ends the wait early when binding has failed, and the result is then 0.
  wait_until([this] { return tcp_port_.load() != 0 || tcp_done_.load(); }, wait);
  return tcp_port_;
}

bool BridgeListeners::unix_listening(std::chrono::milliseconds wait) const {
  wait_until([this] { return unix_listening_.load() || unix_done_.load(); }, wait);
  return unix_listening_;
}

void BridgeListeners::serve(int listen_fd, const RequestPolicy& policy) {
  while (!stopping_) {
    pollfd p{listen_fd, POLLIN, 0};
    // The 100 ms timeout is how soon an idle listener notices stopping_.
    const int ready = ::poll(&p, 1, 100);
    if (ready <= 0) continue;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // a failed accept is skipped
    handle_http_io(fd, deliver_, policy, options_.deadline);
  }
}

void BridgeListeners::run_tcp() {
  name_this_thread("kivo-agent-tcp");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    tcp_done_ = true;
    return;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With the default options a busy port is retried every 250 ms for about 4 seconds. The deadline
  // is checked after an attempt, so at least one is made unless stop came first.
  const auto give_up = Clock::now() + options_.bind_retry_for;
  bool bound = false;
  while (!stopping_) {
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0) {
      bound = true;
      break;
    }
    if (Clock::now() >= give_up) break;
    std::this_thread::sleep_for(options_.bind_retry_every);
  }
  if (!bound) {
    ::close(fd);
    tcp_done_ = true;
    return;
  }
  // With port 0 the system picks the number, so the real one is read back; both tcp_port and the
  // Host check in tcp_policy need it.
  sockaddr_in actual{};
  socklen_t len = sizeof actual;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &len);
  const unsigned short port = ntohs(actual.sin_port);
  tcp_port_ = port;
  serve(fd, tcp_policy(port));
  ::close(fd);
  tcp_done_ = true;
}

void BridgeListeners::run_unix() {
  name_this_thread("kivo-agent-uds");
  // The reference stays valid because start joins this thread before it replaces options_.
  const std::string& path = options_.socket_path;
  sockaddr_un addr{};
  if (!fill_unix_address(path, addr)) {
    unix_done_ = true;
    return;
  }
  // A live socket belongs to another running instance; it may be an old one on its way out
  // after an update, so ask again for a little while before giving up.
  const auto give_up = Clock::now() + options_.bind_retry_for;
  int fd = -1;
  while (!stopping_) {
    struct stat st{};
    // lstat looks at the path itself without following a link. Whatever is there and does not
    // accept a connection is removed, since bind fails on an existing path.
    if (::lstat(path.c_str(), &st) == 0) {
      if (unix_socket_is_live(path)) {
        if (Clock::now() >= give_up) break;
        std::this_thread::sleep_for(options_.bind_retry_every);
        continue;
      }
      ::unlink(path.c_str());
    }
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    // Owner-only from the start: Linux gives the socket file the mode of the socket's inode.
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0) break;
    ::close(fd);
    // Each round makes a new socket; -1 after the loop means none was bound.
    fd = -1;
    if (Clock::now() >= give_up) break;
    std::this_thread::sleep_for(options_.bind_retry_every);
  }
  if (fd < 0) {
    unix_done_ = true;
    return;
  }
  ::chmod(path.c_str(), 0600);
  // Set only after listen has succeeded, so a caller that sees true can connect.
  unix_listening_ = true;
  serve(fd, unix_policy());
  ::close(fd);
  ::unlink(path.c_str());
  unix_done_ = true;
}

}  // namespace kivo::agent_bridge
