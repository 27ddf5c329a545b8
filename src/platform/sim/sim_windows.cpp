/*
 * Keeps each simulated window as a SimWindowState in a map keyed by label, with SimWindow objects
 * as thin handles that hold only the label and a reference to the system. A handle's calls go
 * through with_state(), which locks, finds the state and runs a small function on it; successful
 * changes are then logged. The user_* calls change the same state without logging. Moves, resizes
 * and user focus changes end in post_event(), which queues the handler on the main thread.
 * create_windows() must run before window() can find a label.
 */
#include "platform/sim/sim_windows.hpp"

#include <cmath>

namespace kivo::platform::sim {
namespace {

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3 and -2.5 gives -3. Positions may
// be negative, sizes may not.
std::int32_t to_px(double v) { return static_cast<std::int32_t>(std::lround(v)); }
// Zero and below become 0 before the cast, since a negative number turned unsigned would be a huge
// size.
std::uint32_t to_upx(double v) { return v <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(v)); }

support::Failure<std::string> missing() { return support::fail("window not found"); }

}  // namespace

Monitor default_sim_monitor() {
  Monitor m;
  m.name = "Sim Display";
  m.position = {0, 0};
  m.size = {2880, 1800};
  // In physical pixels: the 25-point bar at scale 2 takes 50 rows from the top, which leaves 1800
  // - 50 = 1750 for the work area.
  m.work_area_position = {0, 50};
  m.work_area_size = {2880, 1750};
  m.scale_factor = 2.0;
  return m;
}

SimWindowSystem::SimWindowSystem(Scheduler& scheduler, CallLog& log, std::string identifier)
    : scheduler_(scheduler), log_(log), identifier_(std::move(identifier)), monitors_{default_sim_monitor()} {}

void SimWindowSystem::set_activation_policy_accessory() {
  std::lock_guard<std::mutex> g(mutex_);
  accessory_ = true;
  log_.record("app.activation_policy accessory");
}

bool SimWindowSystem::accessory() const {
  std::lock_guard<std::mutex> g(mutex_);
  return accessory_;
}

support::Status<> SimWindowSystem::create_windows(const std::vector<WindowSpec>& specs) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& spec : specs) {
    // Specs are handled in order and the first duplicate label ends the call; windows made from
    // earlier specs in the list remain.
    if (states_.count(spec.label)) return support::fail("a window with label `" + spec.label + "` already exists");
    SimWindowState s;
    s.spec = spec;
    // The requested size is logical, so it is scaled by the first monitor, or by 1 when there are
    // none: 400 x 300 at scale 2 is stored as 800 x 600.
    double scale = monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
    s.size = {to_upx(spec.size.width * scale), to_upx(spec.size.height * scale)};
    s.visible = spec.visible;
    s.focusable = spec.focusable;
    // Needs all three: a hidden or unfocusable window starts without focus even when the spec asks
    // for it.
    s.focused = spec.visible && spec.focus && spec.focusable;
    states_.emplace(spec.label, s);
    windows_.emplace(spec.label, std::make_unique<SimWindow>(*this, spec.label));
    log_.record("window.create " + spec.label + " " + spec.page + (spec.visible ? " visible" : " hidden"));
  }
  return support::Done{};
}

// The pointer stays valid as long as the system does: entries are not removed, and each handle is
// allocated on its own, so adding windows does not move it.
Window* SimWindowSystem::window(std::string_view label) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Monitor> SimWindowSystem::monitors() const {
  std::lock_guard<std::mutex> g(mutex_);
  return monitors_;
}

std::optional<Monitor> SimWindowSystem::primary_monitor() const {
  std::lock_guard<std::mutex> g(mutex_);
  if (monitors_.empty()) return std::nullopt;
  // The first entry counts as the primary, so the order given to set_monitors() matters.
  return monitors_.front();
}

void SimWindowSystem::set_event_handler(std::function<void(const WindowEvent&)> handler) {
  std::lock_guard<std::mutex> g(mutex_);
  handler_ = std::move(handler);
}

std::filesystem::path SimWindowSystem::config_dir() const { return user_config_dir(identifier_); }
std::filesystem::path SimWindowSystem::cache_dir() const { return user_cache_dir(identifier_); }

// Window positions and sizes stay as they are and no event is sent. A window's monitor is worked
// out at each query, so its scale may differ from the next call on.
void SimWindowSystem::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard<std::mutex> g(mutex_);
  monitors_ = std::move(monitors);
}

std::optional<SimWindowState> SimWindowSystem::state(std::string_view label) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

// Call with mutex_ held, as the functions passed to with_state() do; it reads monitors_ without
// locking. If monitors overlap, the first in the list wins.
Monitor SimWindowSystem::monitor_for(const SimWindowState& s) const {
  // The monitor holding the window's top-left corner, else the primary.
  for (const auto& m : monitors_) {
    // The right and bottom edges are exclusive: on a monitor at 0 that is 2880 wide, x = 2879 is
    // inside and x = 2880 is not. Widening the size to a signed 64-bit value keeps the sum right
    // for monitors at negative positions, such as -1920 + 1920 = 0.
    if (s.position.x >= m.position.x && s.position.y >= m.position.y &&
        s.position.x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
        s.position.y < m.position.y + static_cast<std::int64_t>(m.size.height))
      return m;
  }
  return monitors_.empty() ? Monitor{} : monitors_.front();
}

// Call without mutex_ held, since it takes the lock itself. The handler is the one installed at
// the time of posting; an event posted while there is none is dropped, not saved for later.
void SimWindowSystem::post_event(WindowEvent event) {
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    handler = handler_;
  }
  if (!handler) return;
  scheduler_.run_on_main([handler, event] { handler(event); });
}

// The change runs under the lock, so it must not call back into the system. An unknown label
// changes nothing and sends no event. Neither the log nor fail_queries plays a part here.
void SimWindowSystem::user_change(std::string_view label, const std::function<void(SimWindowState&)>& change,
                                  WindowEvent event) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = states_.find(label);
    if (it == states_.end()) return;
    change(it->second);
  }
  post_event(std::move(event));
}

// Takes physical pixels and stores them unscaled, unlike SimWindow::set_position().
void SimWindowSystem::user_move(std::string_view label, PhysicalPosition position) {
  user_change(label, [&](SimWindowState& s) { s.position = position; },
              {WindowEvent::Kind::Moved, std::string(label), position, {}, false});
}

void SimWindowSystem::user_resize(std::string_view label, PhysicalSize size) {
  user_change(label, [&](SimWindowState& s) { s.size = size; },
              {WindowEvent::Kind::Resized, std::string(label), {}, size, false});
}

// Sets focus whether or not the window is focusable, unlike set_focus(). Other windows keep their
// own flag, so a test that moves focus makes one call for each window.
void SimWindowSystem::user_focus(std::string_view label, bool focused) {
  user_change(label, [&](SimWindowState& s) { s.focused = focused; },
              {WindowEvent::Kind::Focused, std::string(label), {}, {}, focused});
}

// Affects everything that goes through with_state(), so changes such as show() or set_size() fail
// as well as queries. The user_* calls, state() and set_drawn() still work.
void SimWindowSystem::set_fail_queries(std::string_view label, bool fail) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = states_.find(label);
  if (it != states_.end()) it->second.fail_queries = fail;
}

void SimWindowSystem::set_drawn(std::string_view label, bool drawn) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = states_.find(label);
  if (it != states_.end()) it->second.drawn = drawn;
}

// The one path from a handle to its state. The function runs with mutex_ held, so it must not call
// anything that locks again, such as post_event() or another SimWindow method. The return type is
// whatever the function returns, and must be constructible from a failure. The cast lets const
// queries and changes share this code. Being a template with a deduced return type, it has to be
// defined above its uses.
template <class Fn>
auto SimWindowSystem::with_state(std::string_view label, Fn&& fn) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = states_.find(label);
  using R = decltype(fn(const_cast<SimWindowState&>(it->second)));
  if (it == states_.end()) return R(missing());
  if (it->second.fail_queries) return R(support::fail("window query failed"));
  return fn(const_cast<SimWindowState&>(it->second));
}

support::Result<PhysicalPosition> SimWindow::outer_position() const {
  return system_.with_state(label_, [](SimWindowState& s) { return support::Result<PhysicalPosition>(s.position); });
}
support::Result<PhysicalSize> SimWindow::outer_size() const {
  return system_.with_state(label_, [](SimWindowState& s) { return support::Result<PhysicalSize>(s.size); });
}
support::Result<double> SimWindow::scale_factor() const {
  // Calls monitor_for() directly: going through current_monitor() would lock the mutex a second
  // time.
  return system_.with_state(label_, [&](SimWindowState& s) {
    return support::Result<double>(system_.monitor_for(s).scale_factor);
  });
}
support::Result<bool> SimWindow::is_visible() const {
  return system_.with_state(label_, [](SimWindowState& s) { return support::Result<bool>(s.visible); });
}
support::Result<bool> SimWindow::is_minimized() const {
  return system_.with_state(label_, [](SimWindowState& s) { return support::Result<bool>(s.minimized); });
}
support::Result<bool> SimWindow::is_focused() const {
  return system_.with_state(label_, [](SimWindowState& s) { return support::Result<bool>(s.focused); });
}
// The card is remembered whatever the answer, so a test can check what was asked. When the window
// is missing or its queries fail, the card is not stored and the answer is false.
bool SimWindow::drawn_whole(const Rect& card) {
  auto drawn = system_.with_state(label_, [&](SimWindowState& s) {
    s.asked_card = card;
    return support::Result<bool>(s.drawn);
  });
  return drawn.ok() && drawn.value();
}
support::Result<Monitor> SimWindow::current_monitor() const {
  return system_.with_state(label_, [&](SimWindowState& s) { return support::Result<Monitor>(system_.monitor_for(s)); });
}

// Defines one SimWindow method: the body runs on the state under the lock, and a line is logged
// only on success, so show() on "main" gives "window.show main". The log text is pasted after a +
// without parentheses, which is why the conditional ones are wrapped in std::string(...). It must
// also bring its own leading space.
#define KIVO_SIM_WINDOW_OP(name, params, log_text, body)                                      \
  support::Status<> SimWindow::name params {                                                    \
    auto r = system_.with_state(label_, [&](SimWindowState& s) {                                \
      body;                                                                                     \
      return support::Status<>(support::Done{});                                                \
    });                                                                                         \
    if (r.ok()) system_.log_.record("window." #name " " + label_ + log_text);                   \
    return r;                                                                                   \
  }

// These changes send no window event. hide() also drops focus, and show() does not give it back.
// set_focus() on an unfocusable window succeeds and is logged but leaves the flag alone. The two
// dragging calls only check that the window answers, then log.
KIVO_SIM_WINDOW_OP(show, (), "", s.visible = true)
KIVO_SIM_WINDOW_OP(hide, (), "", s.visible = false; s.focused = false)
KIVO_SIM_WINDOW_OP(unminimize, (), "", s.minimized = false)
KIVO_SIM_WINDOW_OP(set_focus, (), "", if (s.focusable) s.focused = true)
KIVO_SIM_WINDOW_OP(set_focusable, (bool on), std::string(on ? " true" : " false"), s.focusable = on)
KIVO_SIM_WINDOW_OP(set_visible_on_all_workspaces, (bool on), std::string(on ? " true" : " false"),
                   s.all_workspaces = on)
KIVO_SIM_WINDOW_OP(set_level, (int level), " " + std::to_string(level), s.level = level)
KIVO_SIM_WINDOW_OP(set_collection_behavior, (unsigned bits), " " + std::to_string(bits), s.collection = bits)
KIVO_SIM_WINDOW_OP(set_ignore_cursor_events, (bool on), std::string(on ? " true" : " false"), s.ignore_cursor = on)
KIVO_SIM_WINDOW_OP(set_veiled, (bool on), std::string(on ? " true" : " false"), s.veiled = on)
KIVO_SIM_WINDOW_OP(start_dragging, (), "", (void)s)
KIVO_SIM_WINDOW_OP(start_resize_dragging, (), "", (void)s)

#undef KIVO_SIM_WINDOW_OP

// A geometry change asked by the program: applied at the window's scale, logged, and reported
// back as a window event like on a real desktop.
support::Status<> SimWindow::change_geometry(const std::function<WindowEvent(SimWindowState&, double)>& change,
                                             const std::string& log_text) {
  WindowEvent event{};
  auto r = system_.with_state(label_, [&](SimWindowState& s) {
    // The scale comes from the monitor the window is on before the change. A move from a scale 2
    // monitor to a scale 1 monitor is therefore computed with 2, and the next call uses 1.
    event = change(s, system_.monitor_for(s).scale_factor);
    return support::Status<>(support::Done{});
  });
  if (!r.ok()) return r;
  system_.log_.record(log_text);
  // Posted only after with_state() has released the lock, which post_event() takes again. Logging
  // first puts this line ahead of anything the handler records.
  system_.post_event(std::move(event));
  return r;
}

// The event carries the physical size, while the log line keeps the logical size as asked. An
// event is sent even when the size stays the same.
support::Status<> SimWindow::set_size(LogicalSize size) {
  return change_geometry(
      [&](SimWindowState& s, double scale) {
        s.size = {to_upx(size.width * scale), to_upx(size.height * scale)};
        return WindowEvent{WindowEvent::Kind::Resized, label_, {}, s.size, false};
      },
      "window.set_size " + label_ + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
}

support::Status<> SimWindow::set_position(LogicalPoint position) {
  std::string text = "window.set_position " + label_ + " ";
  // The lambda appends the final pixels to text, and change_geometry() takes that string by
  // reference and reads it only after the lambda has run; a copy would log just the label. At
  // scale 2, (10.25, 20) becomes 20.5 and 40, logged as "21,40".
  return change_geometry(
      [&](SimWindowState& s, double scale) {
        s.position = {to_px(position.x * scale), to_px(position.y * scale)};
        text += std::to_string(s.position.x) + "," + std::to_string(s.position.y);
        return WindowEvent{WindowEvent::Kind::Moved, label_, s.position, {}, false};
      },
      text);
}

}  // namespace kivo::platform::sim
