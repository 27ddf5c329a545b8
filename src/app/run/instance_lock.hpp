#pragma once
// One running program per user and configuration directory. The first run takes an exclusive lock
// on a file in the user's runtime directory and listens on a socket beside it; a later launch
// finds the lock taken, asks the first one (over that socket) to show the panel, and exits 0.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kivo::lib {

class AppHandle;

class InstanceLock {
 public:
  enum class Claim { Acquired, HeldByAnother, Unavailable };

  // Tries to become the one instance for config_dir. runtime_dir empty: $XDG_RUNTIME_DIR, or a
  // private /tmp/kivo-tovli-<uid> when that is not set.
  static std::unique_ptr<InstanceLock> claim(const std::filesystem::path& config_dir,
                                              std::filesystem::path runtime_dir = {});
  ~InstanceLock();

  Claim state() const { return state_; }
  // Why the lock is Unavailable (the run goes on without it).
  const std::string& problem() const { return problem_; }

  // HeldByAnother: asks the running instance to show its panel; false when it did not answer.
  bool ask_running_instance_to_show_panel() const;

  // Acquired: answers later launches on a thread of its own; each "show-panel" calls on_show.
  void serve(std::function<void()> on_show);

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  InstanceLock() = default;
  Claim state_ = Claim::Unavailable;
  std::string problem_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// The runtime directory the lock lives in, checked to be a directory the user alone owns and
// writes; created (0700) when it is the /tmp fallback. Empty with *problem set when unusable.
std::filesystem::path private_runtime_dir(std::string* problem);

// Serves show-panel requests of later launches by opening the panel on the main thread.
void serve_show_panel_requests(InstanceLock& lock, AppHandle& app);

}  // namespace kivo::lib
