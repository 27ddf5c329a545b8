#include "app/run/instance_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "shell/app_handle.hpp"
#include "support/private_dir.hpp"
#include "support/socket_peer/peer_user.hpp"
#include "app/windows/panel_visibility.hpp"

namespace kivo::lib {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace {

constexpr std::string_view kShowPanel = "show-panel\n";
constexpr std::string_view kSignInAddress = "sign-in-address\n";
constexpr std::string_view kShown = "ok";
// The run is ending (it stopped serving): the launch waits for its lock instead.
constexpr std::string_view kLeaving = "leaving";
constexpr std::string_view kAddressAnswer = "address ";
constexpr int kAnswerTimeoutMs = 2000;
// Between attempts to reach an instance that takes no connection (yet).
constexpr std::chrono::milliseconds kRetryPause{50};
constexpr std::size_t kMaxRequest = 64;
constexpr std::size_t kMaxAnswer = 512;

// A stable name per configuration directory (two homes, two instances).
std::string key_of(const fs::path& config_dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(config_dir, ec);
  const std::string text = (ec ? config_dir : canonical).string();
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(digits[(hash >> shift) & 0xf]);
  return out;
}

bool fill_address(sockaddr_un& addr, const fs::path& path) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

// Reads at most one short line; false on a time-out, an error or a line that is too long.
bool read_line(int fd, std::string& line, int timeout_ms, std::size_t max) {
  char buf[128];
  while (line.find('\n') == std::string::npos) {
    if (!wait_fd(fd, POLLIN, timeout_ms)) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || line.size() + static_cast<std::size_t>(n) > max) return false;
    line.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The address goes to a terminal as it is: a web address of visible ASCII characters alone.
bool printable_address(std::string_view address) {
  if (address.rfind("http://", 0) != 0) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

// A launch that gave up waiting (this run was stopped meanwhile) has closed its end: it said that
// it did not start, and nothing is done for it.
bool peer_left(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool send_all(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// By the rule every listener keeps (socket_peer::is_own_user): in a user namespace where users
// read alike, no peer is.
bool peer_is_this_user(int fd) { return socket_peer::is_own_user(socket_peer::peer_uid(fd)); }

// The lock file, 0600 whatever the umask: one made 0400 under umask 0277 could not be opened by the
// next start, which would run without the guard. A lock of the user's with another mode is set
// back to 0600 (never removed: a running instance may hold it); -1 with *problem when it cannot be.
int open_lock_file(const fs::path& path, std::string* problem) {
  // Read-only is enough for flock(2), so a lock that is only readable still guards.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0 && errno == EACCES) {
    // Only the user can change the runtime folder, so what lstat sees is what chmod changes.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::chmod(path.c_str(), 0600) == 0)
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    else
      errno = EACCES;
  }
  if (fd < 0) {
    *problem = path.string() + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *problem = path.string() + ": not a regular file";
    ::close(fd);
    return -1;
  }
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600) (void)::fchmod(fd, 0600);
  return fd;
}

// Without a private runtime folder (no XDG_RUNTIME_DIR, or one not the user's alone), the lock and
// its socket go in the configuration folder, made and judged as every save judges it: never in
// /tmp, where what another user makes or removes between two launches would move the guard. Empty
// with *problem when that folder is not the user's own either (nothing is kept then, so a second
// run loses nothing).
fs::path lock_folder_in_config(const fs::path& config_dir, std::string* problem) {
  support::JudgedFolder judged(config_dir);
  if (auto ready = judged.prepare(); !ready.ok()) {
    *problem = ready.error();
    return {};
  }
  return support::is_own_unchangeable_folder(config_dir, problem) ? config_dir : fs::path();
}

bool take_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 60'000)) : 0;
}

// A non-blocking connect: 0 once connected by the deadline, else why not (EAGAIN: the backlog is full).
int connect_by(int fd, const sockaddr_un& addr, Clock::time_point deadline) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  if (!wait_fd(fd, POLLOUT, ms_until(deadline))) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

}  // namespace

fs::path private_runtime_dir(std::string* problem) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (!xdg || *xdg != '/') {
    *problem = "XDG_RUNTIME_DIR is not set";
    return {};
  }
  fs::path dir(xdg);
  return support::is_own_runtime_folder(dir, problem) ? dir : fs::path();
}

std::unique_ptr<InstanceLock> InstanceLock::claim(const fs::path& config_dir, fs::path runtime_dir) {
  std::unique_ptr<InstanceLock> lock(new InstanceLock);
  fs::path lock_path;
  if (runtime_dir.empty()) runtime_dir = private_runtime_dir(&lock->problem_);
  if (!runtime_dir.empty()) {
    const std::string key = key_of(config_dir);
    lock_path = runtime_dir / ("kivo-tovli-" + key + ".lock");
    lock->socket_path_ = runtime_dir / ("kivo-tovli-" + key + ".sock");
  } else {
    std::string why;
    const fs::path folder = lock_folder_in_config(config_dir, &why);
    if (folder.empty()) {
      lock->problem_ += "; nor in the configuration folder: " + why;
      return lock;
    }
    lock->in_config_folder_ = true;
    lock_path = folder / kConfigLockName;
    lock->socket_path_ = folder / kConfigSocketName;
  }

  const int fd = open_lock_file(lock_path, &lock->problem_);
  if (fd < 0) {
    lock->state_ = Claim::Refused;
    return lock;
  }
  lock->lock_fd_ = fd;
  if (!take_lock(fd)) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      // Kept open: the launch may wait for the running instance to let it go (take_when_released).
      lock->state_ = Claim::HeldByAnother;
    } else {
      lock->problem_ = lock_path.string() + ": " + std::strerror(err);
      ::close(fd);
      lock->lock_fd_ = -1;
    }
    return lock;
  }
  lock->acquired();
  return lock;
}

void InstanceLock::acquired() {
  state_ = Claim::Acquired;
  // Holding the lock makes any socket left at the path a dead instance's.
  sockaddr_un addr;
  if (!fill_address(addr, socket_path_)) return;
  ::unlink(socket_path_.c_str());
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(socket_path_.c_str(), 0600) != 0 ||
      ::listen(s, 8) != 0) {
    ::close(s);
    return;
  }
  listen_fd_ = s;
}

bool InstanceLock::take_when_released(std::chrono::milliseconds bound) {
  if (state_ != Claim::HeldByAnother || lock_fd_ < 0) return false;
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (take_lock(lock_fd_)) {
      acquired();
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

InstanceLock::~InstanceLock() {
  // The serving thread may still be in accept(): the descriptors stay open until the process ends.
  if ((listen_fd_ < 0 || !serving_) && lock_fd_ >= 0) ::close(lock_fd_);
  if (listen_fd_ >= 0 && !serving_) ::close(listen_fd_);
}

InstanceLock::Reply InstanceLock::ask_running_instance(Request request, Clock::time_point deadline) {
  sockaddr_un addr;
  if (state_ != Claim::HeldByAnother || !fill_address(addr, socket_path_)) return {};
  const std::string_view asked = request == Request::SignInAddress ? kSignInAddress : kShowPanel;
  // Never waited on in connect(): an instance still starting (it listens once its windows exist)
  // is tried again until the deadline; one whose backlog stays full (it is stopped) is given as
  // long to take the connection as one that took it is given to answer.
  std::optional<Clock::time_point> full_since;
  for (;;) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return {};
    const int refused = connect_by(s, addr, deadline);
    if (refused == 0) {
      // Only a program of this user is asked, and believed: another one could hand out an address of its own.
      std::string line;
      const bool read = peer_is_this_user(s) && send_all(s, asked) &&
                        read_line(s, line, std::min(kAnswerTimeoutMs, ms_until(deadline)), kMaxAnswer);
      ::close(s);
      Reply reply;
      if (!read) return reply;
      line.erase(line.find('\n'));
      if (line == kShown) {
        reply.answered = true;
      } else if (request == Request::SignInAddress && line.rfind(kAddressAnswer, 0) == 0 &&
                 printable_address(std::string_view(line).substr(kAddressAnswer.size()))) {
        reply.answered = true;
        reply.address = line.substr(kAddressAnswer.size());
      }
      return reply;
    }
    ::close(s);
    if (refused != EAGAIN) {
      full_since.reset();
    } else if (!full_since) {
      full_since = Clock::now();
    } else if (Clock::now() - *full_since >= std::chrono::milliseconds(kAnswerTimeoutMs)) {
      return {};
    }
    // An instance that ended lets its lock go: there is no one left to ask.
    if (take_when_released(std::min(kRetryPause, std::chrono::milliseconds(ms_until(deadline))))) return {};
    if (Clock::now() >= deadline) return {};
  }
}

void InstanceLock::serve(Answers answers) {
  if (listen_fd_ < 0) return;
  serving_ = true;
  {
    std::lock_guard<std::mutex> g(served_->mutex);
    served_->answers = std::move(answers);
  }
  std::thread([fd = listen_fd_, served = served_] {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
          if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        return;
      }
      // One short request at a time: a launch that does not speak only holds this for a moment.
      // The sign-in address lets a browser call the program: it goes to this user's launches alone.
      std::string line;
      if (peer_is_this_user(c) && read_line(c, line, 500, kMaxRequest) && (line == kShowPanel || line == kSignInAddress) &&
          !peer_left(c)) {
        std::lock_guard<std::mutex> g(served->mutex);
        const Answers& answers = served->answers;
        const bool leaving = served->leaving || (answers.leaving && answers.leaving());
        std::string address;
        if (line == kSignInAddress && answers.sign_in_address && !leaving) address = answers.sign_in_address();
        if (leaving) {
          (void)send_all(c, std::string(kLeaving) + "\n");
        } else if (!address.empty()) {
          (void)send_all(c, std::string(kAddressAnswer) + address + "\n");
        } else if (answers.show_panel) {
          answers.show_panel();
          (void)send_all(c, std::string(kShown) + "\n");
        }
      }
      ::close(c);
    }
  }).detach();
}

void InstanceLock::stop_serving() {
  std::lock_guard<std::mutex> g(served_->mutex);
  served_->answers = {};
  served_->leaving = true;
}

void serve_show_panel_requests(InstanceLock& lock, AppHandle& app, std::function<std::string()> sign_in_address) {
  lock.serve({[&app] { app.platform().scheduler.run_on_main([&app] { (void)toggle_optimizer_window_internal(app, true); }); },
              std::move(sign_in_address), [&app] { return app.state().quitting.load(); }});
}

}  // namespace kivo::lib
