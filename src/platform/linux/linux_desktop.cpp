#include "platform/linux/linux_desktop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "platform/linux/allocator_pacing.hpp"
#include "platform/linux/clipboard_handover.hpp"
#include "platform/linux/gdk_monitors.hpp"
#include "platform/linux/rendering_environment.hpp"
#include "platform/linux/x11_connection.hpp"

#include <X11/Xlib.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

class NoAudio final : public AudioOutput {
 public:
  CreatedPlayer create_player(std::span<const std::uint8_t>, bool) override { return {nullptr, "no audio output"}; }
  unsigned period_frames() const override { return 0; }
  unsigned sample_rate() const override { return 44100; }
};

gboolean on_signal(gpointer data) {
  static_cast<LinuxDesktop*>(data)->quit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool desktop_available() { return x_display_available(); }

support::Result<std::unique_ptr<LinuxDesktop>> LinuxDesktop::open(DesktopOptions options) {
  // Several services keep Xlib connections of their own on other threads.
  XInitThreads();
  // This backend speaks X11 (grabs, XFixes, XTest, EWMH); under Wayland it runs through XWayland.
  gdk_set_allowed_backends("x11");
  apply_rendering_environment();
  slow_down_allocator_scavenger();
  if (!gtk_init_check(nullptr, nullptr)) return support::fail("cannot open the X11 display");
  // WebKit animates a blinking caret with a rendering update on every frame, so a focused text box
  // re-composites its window about 60 times a second; a steady caret stays visible and costs nothing.
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_set(settings, "gtk-cursor-blink", FALSE, nullptr);
  return std::unique_ptr<LinuxDesktop>(new LinuxDesktop(std::move(options)));
}

LinuxDesktop::LinuxDesktop(DesktopOptions options)
    : process(options.args, [this](int status) {
        scheduler.run_on_main([this, status] { quit(status); });
      }),
      windows(bridge, options.app.identifier),
      bridge(scheduler, windows, options.app),
      menus(scheduler, windows, options.app.identifier, tray_icon_dir(options.app.identifier)),
      login_item(autostart_entry_path(options.app.identifier), options.app.name, options.program),
      pasteboard(scheduler),
      audio(options.audio ? options.audio : std::make_shared<NoAudio>()) {
  refresh_displays();
  accessibility.set_frontmost_pid_source([this] { return workspace.frontmost_pid(); });
  if (GdkScreen* screen = gdk_screen_get_default())
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                       static_cast<LinuxDesktop*>(self)->refresh_displays();
                     }),
                     this);
  g_unix_signal_add(SIGINT, on_signal, this);
  g_unix_signal_add(SIGTERM, on_signal, this);
}

LinuxDesktop::~LinuxDesktop() { scheduler.close(); }

void LinuxDesktop::refresh_displays() {
  std::vector<Rect> rects;
  double scale = 1.0;
  for (const auto& m : all_monitors(gdk_display_get_default())) {
    double s = m.scale_factor >= 1.0 ? m.scale_factor : 1.0;
    rects.push_back(Rect{m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s});
    scale = std::max(scale, s);
  }
  workspace.set_displays(std::move(rects), scale);
  input.set_scale(scale);
  accessibility.set_display_scale(scale);
}

Platform LinuxDesktop::platform() {
  return Platform{scheduler, process,  windows,   bridge, menus,         shortcuts, login_item, launcher,
                  pasteboard, keyboard, workspace, input,  accessibility, keychain,  audio};
}

int LinuxDesktop::run() {
  if (quit_requested_) return exit_status_;
  running_ = true;
  gtk_main();
  running_ = false;
  scheduler.close();
  return exit_status_;
}

void LinuxDesktop::quit(int status) {
  if (quit_requested_) return;
  quit_requested_ = true;
  exit_status_ = status;
  if (!running_) return;
  // A clipboard this program serves would end with it: a clipboard manager keeps it first.
  hand_clipboard_to_manager(kClipboardHandoverBound, [](Handover) { gtk_main_quit(); });
}

}  // namespace kivo::platform::linux_desktop
