#pragma once
// Which application owns a window, in words a user knows: the name of its desktop entry (in the
// user's language), else its WM_CLASS, its executable or its process name (the kernel cuts that to
// 15 bytes: "gnome-terminal-"); plus every identity found, so that classifiers can recognise the
// application whatever language its shown name is in.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::platform::linux_desktop {

class X11Connection;

struct WindowAppFacts {
  std::vector<std::string> wm_class;  // instance, class
  std::string application_id;         // _GTK_APPLICATION_ID
  std::string executable;             // file name of /proc/<pid>/exe
  std::string comm;                   // /proc/<pid>/comm
  std::string title;                  // WM_NAME
};

struct WindowApp {
  std::string name;
  std::vector<std::string> ids;
};

// The localised "Name" of the desktop entry "<id>.desktop", if one is installed.
using DesktopNameLookup = std::function<std::optional<std::string>(const std::string& desktop_id)>;

// Looks the entry up among the application ids and WM_CLASS words that are safe desktop ids (a
// window's properties are written by its application and are not trusted as paths).
WindowApp describe_window_app(const WindowAppFacts& facts, const DesktopNameLookup& lookup);

// The desktop entry's localised name from the XDG data directories, remembered per id.
std::optional<std::string> desktop_entry_name(const std::string& desktop_id);

// The first line of /proc/<pid>/<entry> ("comm", ...); empty when it cannot be read.
std::string proc_entry_line(int pid, const char* entry);

// The facts of one top-level window; the caller holds the connection's lock.
WindowAppFacts read_window_app_facts(X11Connection& x, unsigned long window, int pid);

}  // namespace kivo::platform::linux_desktop
