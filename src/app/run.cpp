#include "app/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/headless_run.hpp"
#include "app/launch_options.hpp"
#include "app_config/embedded/embedded_assets.hpp"

namespace kivo::lib {

int run(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  LaunchOptions options = parse_launch_options(args);

  if (options.has_desktop) return 1;  // no desktop backend in this build yet
  if (!options.headless) {
    std::cerr << "KivoTovli: no desktop backend is available in this build; run with --headless\n";
    return 1;
  }
  int status = 0;
  try {
    status = run_headless(HeadlessRun{args, options.announce, [] { return app_config::build_embedded_context(); }});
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
