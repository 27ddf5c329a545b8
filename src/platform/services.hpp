#pragma once
// Launch at login, opening URLs and child processes.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kivo::platform {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual support::Result<bool> is_enabled() = 0;
  // The launches it makes pass the single argument "--autostart".
  virtual support::Status<> enable() = 0;
  virtual support::Status<> disable() = 0;
};

struct ProcessOutcome {
  int exit_status = -1;  // -1 when killed by a signal
  std::string output;    // stdout, bounded
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // https_only refuses any other scheme.
  virtual support::Status<> open_url(std::string_view url, bool https_only) = 0;
  virtual support::Result<ProcessOutcome> run_and_wait(const std::string& program, const std::vector<std::string>& args) = 0;
  virtual support::Status<> spawn_detached(const std::string& program, const std::vector<std::string>& args) = 0;
  // Copies a directory tree, links kept as links (the installer's fallback when a rename cannot
  // cross file systems). The default copies with the standard library.
  virtual support::Status<> copy_tree(const std::string& from, const std::string& to);
  // Removes the download-quarantine mark from an unpacked application; Linux has none to remove.
  virtual void clear_quarantine(const std::string& path);
};

}  // namespace kivo::platform
