#pragma once
// The child processes of an install (tar, and the relaunched program), started for real in every
// run: replacing the program's own files is not a desktop service, so the headless run, whose
// desktop is simulated, installs the same way as the desktop run.
#include "platform/services.hpp"

namespace kivo::app_updater {

class InstallProcesses final : public platform::Launcher {
 public:
  // Not an install's business; always refused.
  support::Status<> open_url(std::string_view url, bool https_only) override;
  // Standard output is discarded, standard error inherited.
  support::Result<platform::ProcessOutcome> run_and_wait(const std::string& program,
                                                         const std::vector<std::string>& args) override;
  // The same with standard input read from input_fd (the child gets its own copy of it), started
  // in the folder working_dir_fd holds. Tar unpacks an update this way from the verified bytes,
  // never from a path, into the folder that was judged, whatever its path leads to by then.
  support::Result<platform::ProcessOutcome> run_and_wait_with_input(const std::string& program,
                                                                    const std::vector<std::string>& args,
                                                                    int input_fd, int working_dir_fd);
  // In a session of its own, with default signal handling; reaped when it ends, and left running
  // when this program exits.
  support::Status<> spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
};

InstallProcesses& install_processes();

}  // namespace kivo::app_updater
