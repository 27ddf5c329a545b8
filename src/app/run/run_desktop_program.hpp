#pragma once
// The desktop backend (GTK, WebKitGTK, X11, SDL2) lives in a program of its own,
// kivo-tovli-desktop, beside this one: --headless, --notify and --has-desktop never load it.
#include <filesystem>
#include <string>

namespace kivo::lib {

inline constexpr const char* kDesktopProgramName = "kivo-tovli-desktop";

// The desktop program next to the running executable.
std::filesystem::path desktop_program_path();

// True when an X display answers here (libX11 is loaded for the question only).
bool x_display_reachable();

// Replaces this process with the desktop program, same arguments. Returns only when that fails,
// with the reason.
std::string exec_desktop_program(char** argv);

}  // namespace kivo::lib
