#include "app/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/headless_run.hpp"
#include "app/launch_options.hpp"
#include "companion/agent_notify.hpp"
#include "app_config/embedded/embedded_assets.hpp"
#ifdef KIVO_HAVE_DESKTOP
#include "app/desktop/desktop_run.hpp"
#endif

namespace kivo::lib {

int run(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  // "--notify" hands a coding agent's report to the running program and never starts a second one.
  if (agent_bridge::wants_notify(args)) {
    return agent_bridge::notify_main(args, agent_bridge::NotifyTarget{});
  }
  LaunchOptions options = parse_launch_options(args);

  auto config = [] { return app_config::build_embedded_context(); };
#ifdef KIVO_HAVE_DESKTOP
  if (options.has_desktop) return desktop_available() ? 0 : 1;
  if (!options.headless) {
    if (!desktop_available()) {
      std::cerr << "KivoTovli: no display to show the desktop on; run with --headless\n";
      return 1;
    }
    int status = run_desktop(DesktopRun{args, argc > 0 && argv[0] ? argv[0] : "", config});
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  }
#else
  if (options.has_desktop) return 1;  // no desktop backend in this build
  if (!options.headless) {
    std::cerr << "KivoTovli: no desktop backend is available in this build; run with --headless\n";
    return 1;
  }
#endif
  int status = 0;
  try {
    status = run_headless(HeadlessRun{args, options.announce, config});
  } catch (const std::exception& e) {
    std::cerr << kStartFailureText << ": " << e.what() << "\n";
    status = 1;
  }
  // Detached threads (audio, listeners) may still run; end without running static destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

}  // namespace kivo::lib
