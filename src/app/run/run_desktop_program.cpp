/*
 * Locates the desktop program beside the running executable, probes for an X display, and swaps
 * this process for that program. run() checks that the file is executable before it asks for the
 * swap.
 */
#include "app/run/run_desktop_program.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/files.hpp"

namespace kivo::lib {

std::filesystem::path desktop_program_path() {
  auto self = support::this_executable();
  if (!self) return {};
  return self->parent_path() / kDesktopProgramName;
}

bool x_display_reachable() {
  void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (!x11) return false;
  using Open = void* (*)(const char*);
  using Close = int (*)(void*);
  auto open = reinterpret_cast<Open>(::dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<Close>(::dlsym(x11, "XCloseDisplay"));
  bool reachable = false;
  if (open && close) {
    // A null name makes XOpenDisplay use the DISPLAY variable.
    if (void* display = open(nullptr)) {
      close(display);
      reachable = true;
    }
  }
  // libX11 registers nothing that outlives the display, but unloading it buys nothing either.
  return reachable;
}

std::string exec_desktop_program(char** argv) {
  auto program = desktop_program_path();
  if (program.empty()) return "cannot find this program's own file";
  std::string file = program.string();
  // The new program receives this argv, so its first entry must name it; file owns those bytes
  // until execv has copied them.
  argv[0] = file.data();
  ::execv(file.c_str(), argv);
  return file + ": " + std::strerror(errno);
}

}  // namespace kivo::lib
