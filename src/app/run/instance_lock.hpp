#pragma once
// One running program per user and configuration directory. The first run takes an exclusive lock
// on a file in the user's runtime directory ($XDG_RUNTIME_DIR; the configuration folder when there
// is none, or it is not the user's alone) and listens on a socket beside it; a later launch finds
// the lock taken, asks the first one (over that socket) to show the panel, or for a fresh sign-in
// address of its pages, and exits 0. A run that is ending answers that it is leaving; a launch that
// meets it waits for it to let the lock go. Both ends talk only to a peer of their own user.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kivo::lib {

class AppHandle;

class InstanceLock {
 public:
  // Unavailable: neither a runtime folder nor the configuration folder is the user's own to hold a
  // lock. Refused: the folder is sound but the lock in it cannot be opened, even after its mode was
  // set back.
  enum class Claim { Acquired, HeldByAnother, Unavailable, Refused };

  // The lock and socket's names in the configuration folder, where there is no private runtime folder.
  static constexpr const char* kConfigLockName = ".instance.lock";
  static constexpr const char* kConfigSocketName = ".instance.sock";

  // Tries to become the one instance for config_dir. runtime_dir empty: $XDG_RUNTIME_DIR when it
  // is the user's alone, else the configuration folder (made and judged as a save does).
  static std::unique_ptr<InstanceLock> claim(const std::filesystem::path& config_dir,
                                              std::filesystem::path runtime_dir = {});
  ~InstanceLock();

  Claim state() const { return state_; }
  // Why the lock is Unavailable (the run goes on without it) or Refused (the run stops); with the
  // lock in the configuration folder, why there is no private runtime folder.
  const std::string& problem() const { return problem_; }
  bool in_config_folder() const { return in_config_folder_; }

  enum class Request { ShowPanel, SignInAddress };
  struct Reply {
    bool answered = false;
    std::string address;  // the sign-in address asked for; empty when the panel was shown instead
  };
  // HeldByAnother: asks the running instance. A run that serves no pages answers a SignInAddress
  // request by showing its panel. Not answered when it did not answer by `deadline` (one that is
  // stopped takes no more connections once its backlog is full: never waited for past it), or not
  // as it should, or answered that it is ending; or when it ended while it was asked (the lock is
  // then this one's: state() is Acquired).
  Reply ask_running_instance(Request request, std::chrono::steady_clock::time_point deadline);

  // HeldByAnother: waits up to `bound` for the running instance to let the lock go (one on its way
  // out) and takes it (Acquired, true); false when it still holds it.
  bool take_when_released(std::chrono::milliseconds bound);

  struct Answers {
    std::function<void()> show_panel;
    // A fresh one-time sign-in address of the pages; empty (or unset) when this run has none.
    std::function<std::string()> sign_in_address;
    // True once the run is ending (its Quit was chosen): answered as after stop_serving.
    std::function<bool()> leaving;
  };
  // Acquired: answers later launches on a thread of its own.
  void serve(Answers answers);
  // No answer calls its functions after this returns (what they use may be going away); later
  // launches are told that this run is ending.
  void stop_serving();

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  InstanceLock() = default;
  // Listens beside the lock just taken.
  void acquired();
  Claim state_ = Claim::Unavailable;
  std::string problem_;
  bool in_config_folder_ = false;
  bool serving_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
  struct Served {
    std::mutex mutex;
    Answers answers;
    bool leaving = false;
  };
  std::shared_ptr<Served> served_ = std::make_shared<Served>();
};

// The runtime directory the lock lives in: $XDG_RUNTIME_DIR, checked to be a directory the user
// alone owns and writes. Empty with *problem set when it is not set or unusable: the lock then goes
// in the configuration folder, never in a shared folder such as /tmp, where whether another user
// made a name first would decide where each launch looks.
std::filesystem::path private_runtime_dir(std::string* problem);

// Serves later launches: opens the panel on the main thread, and hands out sign-in addresses
// through `sign_in_address` when the run serves its pages to a browser.
void serve_show_panel_requests(InstanceLock& lock, AppHandle& app, std::function<std::string()> sign_in_address = {});

}  // namespace kivo::lib
