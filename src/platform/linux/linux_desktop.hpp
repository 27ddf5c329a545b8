#pragma once
// The whole Linux desktop: one object owning every service of the backend, handing out the
// Platform view behaviour code uses, and running GTK's main loop.
#include <memory>

#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/ewmh_workspace.hpp"
#include "platform/linux/gio_launcher.hpp"
#include "platform/linux/glib_scheduler.hpp"
#include "platform/linux/gtk_pasteboard.hpp"
#include "platform/linux/gtk_windows.hpp"
#include "platform/linux/indicator_menus.hpp"
#include "platform/linux/secret_keychain.hpp"
#include "platform/linux/webkit_bridge.hpp"
#include "platform/linux/x11_shortcuts.hpp"
#include "platform/linux/xi2_input.hpp"
#include "platform/linux/xtest_keyboard.hpp"
#include "platform/platform.hpp"

namespace kivo::platform::linux_desktop {

struct DesktopOptions {
  std::vector<std::string> args;
  AppInfo app;
  std::string program;  // the executable, for the autostart entry
  std::shared_ptr<AudioOutput> audio;
};

class LinuxDesktop {
 public:
  // Initialises GTK on the calling thread, which becomes the main thread; fails without a display.
  static support::Result<std::unique_ptr<LinuxDesktop>> open(DesktopOptions options);
  ~LinuxDesktop();

  Platform platform();
  // Runs the main loop until quit() or SIGINT/SIGTERM; returns the exit status.
  int run();
  // Main thread. The loop ends once a clipboard this program serves is handed to a clipboard
  // manager (bounded: clipboard_handover.hpp).
  void quit(int status);

  GlibScheduler scheduler;
  LinuxProcess process;
  GtkWindowSystem windows;
  WebKitBridge bridge;
  IndicatorMenus menus;
  X11Shortcuts shortcuts;
  XdgLaunchAtLogin login_item;
  GioLauncher launcher;
  GtkPasteboard pasteboard;
  XTestKeyboard keyboard;
  EwmhWorkspace workspace;
  Xi2Input input;
  AtspiAccessibility accessibility;
  SecretKeychain keychain;
  std::shared_ptr<AudioOutput> audio;

 private:
  explicit LinuxDesktop(DesktopOptions options);
  void refresh_displays();

  int exit_status_ = 0;
  bool running_ = false;
  bool quit_requested_ = false;
};

// True when an X display can be opened here.
bool desktop_available();

}  // namespace kivo::platform::linux_desktop
