#pragma once
// The program's windows as GTK toplevels holding one web view each, and the monitors as GDK
// reports them. Physical units are GTK's logical units times the monitor's (integer) scale.
#include <functional>
#include <memory>
#include <vector>

#include "platform/linux/drawn_card.hpp"
#include "platform/linux/first_paint_priming.hpp"
#include "platform/linux/resent_keys.hpp"
#include "platform/linux/screen_lock.hpp"
#include "platform/linux/window_drag.hpp"
#include "platform/linux/window_shaping.hpp"
#include "platform/linux/window_sight.hpp"
#include "platform/page_visibility.hpp"
#include "platform/windows.hpp"

typedef struct _GtkWidget GtkWidget;

namespace kivo::platform::linux_desktop {

class WebKitBridge;

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(WindowSpec spec, GtkWidget* window);
  const std::string& label() const override { return spec_.label; }
  support::Result<PhysicalPosition> outer_position() const override;
  support::Result<PhysicalSize> outer_size() const override;
  support::Result<double> scale_factor() const override;
  support::Result<bool> is_visible() const override;
  support::Result<bool> is_minimized() const override;
  support::Result<bool> is_focused() const override;
  support::Status<> set_size(LogicalSize size) override;
  support::Status<> set_position(LogicalPoint position) override;
  support::Status<> show() override;
  support::Status<> hide() override;
  support::Status<> unminimize() override;
  support::Status<> set_focus() override;
  support::Status<> set_focusable(bool focusable) override;
  support::Status<> set_visible_on_all_workspaces(bool on) override;
  support::Status<> set_level(int level) override;
  support::Status<> set_collection_behavior(unsigned bits) override;
  support::Status<> set_ignore_cursor_events(bool ignore) override;
  support::Status<> set_veiled(bool veiled) override;
  bool drawn_whole(const Rect& card) override;
  void priming_painted(const Rect& card) override;
  support::Status<> start_dragging() override;
  support::Status<> start_resize_dragging() override;
  support::Result<Monitor> current_monitor() const override;

  GtkWidget* widget() const { return window_; }
  int level() const { return level_; }
  unsigned long xid() const;
  // The restacking hook: windows of a higher level are raised over lower ones after a show.
  std::function<void()> restack;
  // What the window's own paints show of its page's card.
  std::unique_ptr<DrawnCard> drawn;
  // A transparent window's cut to what it shows while nothing composites the screen.
  std::unique_ptr<WindowShaping> shaping;
  // The move by the pointer its page asks for (none before the view is in place).
  std::unique_ptr<WindowDrag> drag;
  // A window created hidden is primed once its page has loaded (none for one created shown).
  std::unique_ptr<FirstPaintPriming> priming;
  bool priming_active() const { return priming && priming->active(); }
  // What the priming came to, for the probe: "none" (the window was created shown), "not ended",
  // "drawn", "timed out" or "cut short" (shown or hidden before its page's card was drawn).
  const char* priming_state() const;

  PhysicalPosition last_position;
  PhysicalSize last_size;
  // The window moved, or may have: the next position and monitor are read from the X server.
  void forget_placement() const {
    position_.reset();
    monitor_.reset();
  }

 private:
  WindowSpec spec_;
  GtkWidget* window_;
  int level_ = 0;
  bool ignore_cursor_ = false;
  std::optional<std::pair<int, int>> remembered_;  // logical position kept across hide/show
  // Without a window manager: the window that held the X focus when this one took it (0: none).
  unsigned long focus_taken_from_ = 0;
  // Reading the position or the monitor of a window costs X round trips, and the companion asks
  // several times a second; both hold until a configure event or a move of our own.
  mutable std::optional<PhysicalPosition> position_;
  mutable std::optional<std::pair<std::uint64_t, Monitor>> monitor_;  // with the monitors' generation
  // A card in the page's logical points, in the window's pixels.
  PixelBox card_pixels(const Rect& card) const;
};

class GtkWindowSystem final : public WindowSystem {
 public:
  GtkWindowSystem(WebKitBridge& bridge, std::string identifier);
  ~GtkWindowSystem() override;

  void set_activation_policy_accessory() override;
  support::Status<> create_windows(const std::vector<WindowSpec>& specs) override;
  Window* window(std::string_view label) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  void set_event_handler(std::function<void(const WindowEvent&)> handler) override;
  bool places_windows_off_screen() const override;
  std::filesystem::path config_dir() const override;
  std::filesystem::path cache_dir() const override;

  const std::vector<std::unique_ptr<GtkAppWindow>>& all() const { return windows_; }
  void deliver(const WindowEvent& event);

 private:
  void restack();

  WebKitBridge& bridge_;
  std::string identifier_;
  bool accessory_ = false;
  std::vector<std::unique_ptr<GtkAppWindow>> windows_;
  std::function<void(const WindowEvent&)> handler_;
  // A page the desktop does not show (unmapped, minimised, covered, locked away) draws nothing.
  PageVisibility visibility_;
  WindowSight sight_;
  ScreenLockWatch screen_lock_;
  // Keys the pages left alone, sent again after their window was hidden.
  ResentKeyDelivery resent_keys_;
};

}  // namespace kivo::platform::linux_desktop
