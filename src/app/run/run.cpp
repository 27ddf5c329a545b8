#include "app/run/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/run/headless_run.hpp"
#include "app/run/instance_lock.hpp"
#include "app/run/launch_options.hpp"
#include "app/startup/save_leftovers.hpp"
#include "app_config/embedded/embedded_assets.hpp"
#include "app_config/identity.hpp"
#include "companion/agent_bridge/agent_notify.hpp"
#include "platform/windows.hpp"
#ifdef KIVO_HAVE_DESKTOP
#include "app/desktop/desktop_run.hpp"
#else
#include "app/run/run_desktop_program.hpp"
#endif

namespace kivo::lib {
namespace {

// Ends the process without static destructors: detached threads (audio, listeners) may still run.
[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

// How long a launch waits for the running instance to answer or, on its way out (finishing its
// saves), to end; one that is stopped is given up on after as long.
constexpr std::chrono::seconds kEndingInstanceWait{15};

// The lock is this run's: the run that goes on first clears what saves cut short left.
std::optional<int> start_as_the_instance(const std::filesystem::path& config_dir) {
  (void)clear_save_leftovers(config_dir, true);
  return std::nullopt;
}

// A second launch for the same files hands over to the first: it asks it to show the panel (or,
// for `--headless --announce`, for a fresh sign-in address, printed on standard output alone) and
// ends with status 0. A first one on its way out (or one that does not answer, or takes no
// connection) is waited for, a bounded while in all, and this launch starts once it is gone;
// otherwise it says it did not start (status 1). Without a usable runtime directory the lock is
// kept in the configuration folder; with neither, the run goes on unguarded. A lock that cannot be
// opened stops the run (status 1).
std::optional<int> hand_over_to_running_instance(std::unique_ptr<InstanceLock>& lock, bool wants_address) {
  const auto config_dir = platform::user_config_dir(app_config::kIdentifier);
  lock = InstanceLock::claim(config_dir);
  switch (lock->state()) {
    case InstanceLock::Claim::Acquired:
      if (lock->in_config_folder())
        std::cerr << "KivoTovli: the instance lock is kept in " << config_dir.string() << " (" << lock->problem() << ")\n";
      return start_as_the_instance(config_dir);
    case InstanceLock::Claim::Unavailable:
      std::cerr << "KivoTovli: cannot guard against a second instance (" << lock->problem() << ")\n";
      (void)clear_save_leftovers(config_dir, false);
      return std::nullopt;
    case InstanceLock::Claim::Refused:
      // Running beside an instance that holds the lock would lose one of the two's saves.
      std::cerr << "KivoTovli: not starting: the instance lock cannot be opened (" << lock->problem()
                << "); remove it, or start as its owner\n";
      return 1;
    case InstanceLock::Claim::HeldByAnother:
      break;
  }
  const auto deadline = std::chrono::steady_clock::now() + kEndingInstanceWait;
  const auto reply = lock->ask_running_instance(
      wants_address ? InstanceLock::Request::SignInAddress : InstanceLock::Request::ShowPanel, deadline);
  if (reply.answered) {
    if (!reply.address.empty())
      std::cout << announce_line(reply.address) << "\n";
    else
      std::cerr << "KivoTovli is already running; its panel is shown.\n";
    return 0;
  }
  if (lock->state() == InstanceLock::Claim::Acquired) return start_as_the_instance(config_dir);
  std::cerr << "KivoTovli: another instance is running or ending; waiting for it to end\n";
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (lock->take_when_released(std::max(left, std::chrono::milliseconds(0)))) return start_as_the_instance(config_dir);
  std::cerr << "KivoTovli did not start: another instance holds its lock and neither answered nor ended within "
            << kEndingInstanceWait.count() << " s.\n";
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  // "--notify" hands a coding agent's report to the running program and never starts a second one.
  if (agent_bridge::wants_notify(args)) {
    // The same environment moves the bridge and tells --notify where it went.
    std::vector<std::string> problems;
    const auto target = agent_bridge::bridge_address_from(
        [](const char* name) -> std::optional<std::string> {
          const char* value = std::getenv(name);
          return value ? std::optional<std::string>(value) : std::nullopt;
        },
        &problems);
    for (const auto& line : problems) std::cerr << "kivo-tovli: " << line << "\n";
    return agent_bridge::notify_main(args, target);
  }
  const LaunchOptions options = parse_launch_options(args);
  // Said once, by the program that runs: a desktop launch hands the same arguments on.
  auto mention_ignored = [&options] {
    if (const std::string line = ignored_arguments_line(options); !line.empty()) std::cerr << line << "\n";
  };
  if (options.help) {
    std::cout << usage_text();
    return 0;
  }
  if (options.version) {
    std::cout << app_config::kProductName << " " << app_config::kVersion << "\n";
    return 0;
  }

  auto config = [] { return app_config::build_embedded_context(); };
#ifdef KIVO_HAVE_DESKTOP
  if (options.has_desktop) return desktop_available() ? 0 : 1;
  if (!options.headless) {
    if (!desktop_available()) {
      std::cerr << "KivoTovli: no display to show the desktop on; run with --headless\n";
      return 1;
    }
    mention_ignored();
    std::unique_ptr<InstanceLock> instance;
    if (auto status = hand_over_to_running_instance(instance, false)) return *status;
    finish(run_desktop(DesktopRun{args, argc > 0 && argv[0] ? argv[0] : "", config, instance.get()}));
  }
#else
  if (options.has_desktop) return x_display_reachable() && ::access(desktop_program_path().c_str(), X_OK) == 0 ? 0 : 1;
  if (!options.headless) {
    if (::access(desktop_program_path().c_str(), X_OK) != 0) {
      std::cerr << "KivoTovli: no desktop backend is available in this build; run with --headless\n";
      return 1;
    }
    std::string error = exec_desktop_program(argv);
    std::cerr << kStartFailureText << ": " << error << "\n";
    return 1;
  }
#endif
  mention_ignored();
  std::unique_ptr<InstanceLock> instance;
  if (auto status = hand_over_to_running_instance(instance, options.announce)) return *status;
  int status = 0;
  try {
    status = run_headless(HeadlessRun{args, options.announce, config, instance.get()});
  } catch (const std::exception& e) {
    std::cerr << kStartFailureText << ": " << e.what() << "\n";
    status = 1;
  }
  finish(status);
}

}  // namespace kivo::lib
