#pragma once
// Simulated windows and monitors. Positions and sizes are kept in physical pixels; logical
// requests are scaled by the window's monitor. Moves and resizes, the program's own included,
// produce window events on the main thread as on a real desktop.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/scheduler.hpp"
#include "platform/sim/sim_log.hpp"
#include "platform/windows.hpp"

namespace kivo::platform::sim {

class SimWindowSystem;

struct SimWindowState {
  WindowSpec spec;
  PhysicalPosition position;
  PhysicalSize size;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool focusable = true;
  bool all_workspaces = false;
  bool ignore_cursor = false;
  bool veiled = false;
  // Whether the program's own drawing holds the page's latest frame; the card last asked about.
  bool drawn = true;
  std::optional<Rect> asked_card;
  int level = 0;
  unsigned collection = 0;
  bool fail_queries = false;  // makes every query fail (error paths)
};

class SimWindow final : public Window {
 public:
  SimWindow(SimWindowSystem& system, std::string label) : system_(system), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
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
  support::Status<> start_dragging() override;
  support::Status<> start_resize_dragging() override;
  support::Result<Monitor> current_monitor() const override;

 private:
  support::Status<> change_geometry(const std::function<WindowEvent(SimWindowState&, double)>& change,
                                    const std::string& log_text);
  SimWindowSystem& system_;
  std::string label_;
};

class SimWindowSystem final : public WindowSystem {
 public:
  SimWindowSystem(Scheduler& scheduler, CallLog& log, std::string identifier);

  void set_activation_policy_accessory() override;
  support::Status<> create_windows(const std::vector<WindowSpec>& specs) override;
  Window* window(std::string_view label) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  void set_event_handler(std::function<void(const WindowEvent&)> handler) override;
  std::filesystem::path config_dir() const override;
  std::filesystem::path cache_dir() const override;
  bool places_windows_off_screen() const override { return !window_manager_; }

  // Simulation controls.
  void set_monitors(std::vector<Monitor> monitors);
  // A window manager that keeps windows on the screen runs (none by default).
  void set_window_manager(bool running) { window_manager_ = running; }
  // A snapshot of a window's state (nullopt for an unknown label).
  std::optional<SimWindowState> state(std::string_view label) const;
  // Changes a window's state as the user or the desktop would, with the matching events.
  void user_move(std::string_view label, PhysicalPosition position);
  void user_resize(std::string_view label, PhysicalSize size);
  void user_focus(std::string_view label, bool focused);
  void set_fail_queries(std::string_view label, bool fail);
  // Whether the program's drawing of the window has caught up with its page (a starved machine
  // leaves it behind).
  void set_drawn(std::string_view label, bool drawn);
  bool accessory() const;

 private:
  friend class SimWindow;
  template <class Fn>
  auto with_state(std::string_view label, Fn&& fn) const;
  void post_event(WindowEvent event);
  void user_change(std::string_view label, const std::function<void(SimWindowState&)>& change, WindowEvent event);
  Monitor monitor_for(const SimWindowState& s) const;

  Scheduler& scheduler_;
  CallLog& log_;
  std::string identifier_;
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::map<std::string, SimWindowState, std::less<>> states_;
  std::map<std::string, std::unique_ptr<SimWindow>, std::less<>> windows_;
  std::function<void(const WindowEvent&)> handler_;
  bool accessory_ = false;
  std::atomic<bool> window_manager_{false};
};

// The default simulated display: 1440 x 900 points at scale 2 with a 25-point menu bar.
Monitor default_sim_monitor();

}  // namespace kivo::platform::sim
