/*
 * Works out the optimizer panel's frame and applies it to the window.
 * restore_or_sync_optimizer_bounds fits a customized record onto its monitor and sends any other
 * to the anchor beside the pet; both paths, like the grip resize, end in apply_optimizer_frame.
 * Widths and heights are logical points while placements are physical pixels, so a scale travels
 * with them. Shared bounds are read or changed under a short lock that is released before the
 * window is touched.
 */
#include "app/windows/panel_placement.hpp"

#include <algorithm>
#include <cmath>

#include "app/windows/panel_visibility.hpp"
#include "shell/bounds_writer.hpp"
#include "shell/optimizer_bounds_file.hpp"
#include "shell/window_units.hpp"

namespace kivo::lib {
namespace {

using window_manager::clamp_low_first;
using window_manager::round_i32;
using window_manager::round_u32;
using window_manager::usable_scale;

support::Failure<std::string> poisoned() { return support::fail(std::string(support::kPoisonedLockText)); }

// The point of a stored panel that decides its monitor.
constexpr double kPanelProbeDx = 80;
constexpr double kPanelProbeDy = 20;

// The monitor work area used when the platform reports none for the pet.
constexpr platform::PhysicalPosition kFallbackWorkOrigin{0, 0};
constexpr platform::PhysicalSize kFallbackWorkSize{1920, 1080};

}  // namespace

bool window_reports_visible(platform::Window* window) {
  if (!window) return false;
  auto visible = window->is_visible();
  return visible.ok() && visible.value();
}

std::vector<MonitorGeometry> collect_monitors(AppHandle& app, platform::Window* window) {
  std::vector<MonitorGeometry> boxes;
  // Each monitor is divided by its own scale: one starting at physical x 2880 with scale 1.5
  // starts at logical x 1920. The physical origin is kept for the way back.
  for (const auto& m : app.platform().windows.monitors()) {
    MonitorGeometry g;
    g.scale = usable_scale(m.scale_factor);
    g.x = m.position.x / g.scale;
    g.y = m.position.y / g.scale;
    g.width = m.size.width / g.scale;
    g.height = m.size.height / g.scale;
    g.physical_x = m.position.x;
    g.physical_y = m.position.y;
    boxes.push_back(g);
  }
  if (boxes.empty()) {
    double scale = 2.0;
    if (window) {
      auto k = window->scale_factor();
      if (k.ok()) scale = usable_scale(k.value());
    }
    boxes.push_back(MonitorGeometry{scale, 0, 0, 1440, 900, 0, 0});
  }
  return boxes;
}

// The result refers into boxes, so the vector must not be empty and must outlive it. Edges are
// inclusive, so a point on a shared border belongs to the earlier monitor.
const MonitorGeometry& panel_monitor(const std::vector<MonitorGeometry>& boxes, double x, double y) {
  const double px = x + kPanelProbeDx;
  const double py = y + kPanelProbeDy;
  for (const auto& b : boxes)
    if (px >= b.x && px <= b.x + b.width && py >= b.y && py <= b.y + b.height) return b;
  return boxes.front();
}

double clamp_panel_width(double width, const MonitorGeometry& box) {
  // The inner max keeps the upper limit from falling below the minimum on a narrow monitor. A box
  // 1440 wide gives an upper limit of 1296, unless the minimum is larger.
  return clamp_low_first(width, kPanelMinWidth, std::max(0.9 * box.width, kPanelMinWidth));
}

platform::LogicalPoint physical_to_logical_on_monitors(platform::Window& window, std::int32_t x, std::int32_t y) {
  auto k = window.scale_factor();
  // When the window cannot tell its scale, the point passes through unchanged.
  double scale = k.ok() ? usable_scale(k.value()) : 1.0;
  return {x / scale, y / scale};
}

PlacementResult apply_optimizer_frame(AppHandle& app, platform::Window& window, PopupPlacement placement, double width,
                                      double height, double scale) {
  SharedAppState& st = app.state();
  {
    // The request is recorded before the window is touched, so the record holds the wanted frame
    // even if a window call fails later. A poisoned lock skips only the record; the window is
    // still placed.
    auto bounds = st.optimizer_bounds.lock();
    if (!bounds.poisoned()) {
      bounds->last_position = platform::PhysicalPosition{placement.x, placement.y};
      bounds->last_size = WholeSize{round_u32(width), round_u32(height)};
    }
  }
  const double s = usable_scale(scale);
  {
    // This is the frame that is_optimizer_covering_logical_point tests, so it must be updated with
    // every placement.
    auto frame = st.optimizer_logical_frame.lock();
    if (!frame.poisoned()) *frame = LogicalFrame{placement.x / s, placement.y / s, width, height};
  }

  // The flag is up exactly while the window is being changed. The steps sit in a lambda so that an
  // early error return still reaches the line that lowers it.
  st.optimizer_frame_guard.store(true, std::memory_order_release);
  auto window_step = [&]() -> support::Status<> {
    auto size = window.outer_size();
    if (!size.ok()) return support::fail(size.error());
    auto k = window.scale_factor();
    if (!k.ok()) return support::fail(k.error());
    double ks = usable_scale(k.value());
    // Sizes are compared in whole points, so a fraction left over from scaling causes no resize.
    if (round_u32(size->width / ks) != round_u32(width) || round_u32(size->height / ks) != round_u32(height)) {
      auto resized = window.set_size({width, height});
      if (!resized.ok()) return resized;
    }
    auto pos = window.outer_position();
    if (!pos.ok()) return support::fail(pos.error());
    // The scale is asked for again, so the position is divided by the value in force after a
    // possible resize.
    k = window.scale_factor();
    if (!k.ok()) return support::fail(k.error());
    ks = usable_scale(k.value());
    double current_x = pos->x / ks;
    double current_y = pos->y / ks;
    platform::LogicalPoint target{placement.x / s, placement.y / s};
    // An opening panel lays out off-screen at its size; it comes into place once, finished. (Under
    // a window manager it waits in place, veiled.)
    if (st.optimizer_reveal_pending.load(std::memory_order_acquire) && app.platform().windows.places_windows_off_screen())
      target = platform::off_screen_corner({width, height});
    // Differences under half a point are ignored. At scale 2.0 one physical pixel is exactly 0.5
    // and still causes a move.
    if (std::fabs(target.x - current_x) >= 0.5 || std::fabs(target.y - current_y) >= 0.5) {
      auto moved = window.set_position(target);
      if (!moved.ok()) return moved;
    }
    return support::Done{};
  };
  auto applied = window_step();
  st.optimizer_frame_guard.store(false, std::memory_order_release);
  // A failed step announces nothing. On success the event carries the requested placement, even if
  // the window did not need to move or is waiting off-screen.
  if (!applied.ok()) return support::fail(applied.error());

  (void)app.emit("kivo://popup-placement", window_manager::to_json(placement));
  return placement;
}

// Both windows must exist, and a failing query returns before anything is recorded or moved.
PlacementResult sync_optimizer_position_to_pet(AppHandle& app) {
  auto& windows = app.platform().windows;
  platform::Window* pet = windows.window("pet");
  if (!pet) return support::fail(std::string(kPetMissingText));
  platform::Window* panel = windows.window("optimizer");
  if (!panel) return support::fail(std::string(kPanelMissingText));

  auto pet_pos = pet->outer_position();
  if (!pet_pos.ok()) return support::fail(pet_pos.error());
  auto pet_size = pet->outer_size();
  if (!pet_size.ok()) return support::fail(pet_size.error());

  double width;
  double height;
  {
    auto bounds = app.state().optimizer_bounds.lock();
    if (bounds.poisoned()) return poisoned();
    width = bounds->width;
    height = bounds->content_height;
  }

  auto monitor = pet->current_monitor();
  if (!monitor.ok()) return support::fail(monitor.error());
  platform::PhysicalPosition work_origin = monitor->work_area_position;
  platform::PhysicalSize work_size = monitor->work_area_size;
  double s = usable_scale(monitor->scale_factor);
  // The scale is reset with the area, so the fallback's pixels count as points and the width limit
  // becomes 0.9 * 1920 = 1728.
  if (work_size.width == 0 || work_size.height == 0) {
    work_origin = kFallbackWorkOrigin;
    work_size = kFallbackWorkSize;
    s = 1.0;
  }
  // A stored width outside what the panel and this monitor allow is placed within them.
  width = clamp_low_first(width, kPanelMinWidth, std::max(0.9 * (work_size.width / s), kPanelMinWidth));

  // The anchor is computed in physical pixels, so the logical panel size is scaled up first: 600
  // points at 1.5 become 900 pixels.
  auto placement = window_manager::compute_popup_anchor(
      pet_pos->x, pet_pos->y, static_cast<std::int32_t>(pet_size->width), static_cast<std::int32_t>(pet_size->height),
      static_cast<std::int32_t>(round_u32(width * s)), static_cast<std::int32_t>(round_u32(height * s)), work_origin.x,
      work_origin.y, static_cast<std::int32_t>(work_size.width), static_cast<std::int32_t>(work_size.height));
  return apply_optimizer_frame(app, *panel, placement, width, height, s);
}

PlacementResult restore_or_sync_optimizer_bounds(AppHandle& app) {
  OptimizerWindowBounds stored;
  {
    auto bounds = app.state().optimizer_bounds.lock();
    if (!bounds.poisoned()) stored = *bounds;
  }
  // A poisoned lock leaves the default record, which follows the pet.
  if (!stored.customized) return sync_optimizer_position_to_pet(app);

  platform::Window* panel = app.platform().windows.window("optimizer");
  if (!panel) return support::fail(std::string(kPanelMissingText));

  auto boxes = collect_monitors(app, panel);
  const MonitorGeometry* box = &panel_monitor(boxes, stored.x, stored.y);
  // Width and height are settled first because the limits of x and y depend on them.
  double w = clamp_panel_width(stored.width, *box);
  double h = clamp_low_first(stored.content_height, kPanelMinHeight, std::max(box->height - 40, kPanelMinHeight));
  // In a box at 0 with width 1440, a panel 600 wide may start between 8 and 832, so a stored 1000
  // becomes 832. If the panel leaves no room, the range shrinks to the left margin.
  double x = clamp_low_first(stored.x, box->x + 8, std::max(box->x + box->width - w - 8, box->x + 8));
  double y = clamp_low_first(stored.y, box->y + 28, std::max(box->y + box->height - h - 12, box->y + 28));
  // Only the offset inside the box is scaled, then added to the physical origin. For a box at
  // logical 1920 and physical 2880 with scale 1.5, x 2020 becomes 2880 + 150 = 3030.
  PopupPlacement placement{true, "none", box->physical_x + round_i32((x - box->x) * box->scale),
                           box->physical_y + round_i32((y - box->y) * box->scale)};
  return apply_optimizer_frame(app, *panel, placement, w, h, box->scale);
}

bool is_optimizer_covering_logical_point(AppHandle& app, double x, double y) {
  if (!app.state().optimizer_visible.load(std::memory_order_acquire)) return false;
  LogicalFrame f;
  {
    auto frame = app.state().optimizer_logical_frame.lock();
    if (frame.poisoned()) return false;
    f = *frame;
  }
  // A frame of one point or less in either direction covers nothing.
  if (!(f.width > 1 && f.height > 1)) return false;
  // The frame is widened by 2 points on each side: x 100 with width 400 covers 98 to 502.
  return f.x - 2 <= x && x <= f.x + f.width + 2 && f.y - 2 <= y && y <= f.y + f.height + 2;
}

// The path and the record are copied under separate locks that are not held together. A poisoned
// bounds lock ends the save, so a default record is not written in place of the real one.
void save_optimizer_bounds_to_disk(AppHandle& app) {
  SharedAppState& st = app.state();
  std::optional<std::filesystem::path> path;
  {
    auto slot = st.bounds_file_path.lock();
    if (!slot.poisoned()) path = *slot;
  }
  OptimizerWindowBounds record;
  {
    auto bounds = st.optimizer_bounds.lock();
    if (bounds.poisoned()) return;
    record = *bounds;
  }
  if (!path || !st.bounds_writer) return;
  st.bounds_writer->save(app.platform().scheduler, *path, record);
}

support::Status<> fit_optimizer_height(AppHandle& app, std::uint32_t height) {
  bool unchanged;
  bool manual;
  double reported;
  {
    auto bounds = app.state().optimizer_bounds.lock();
    if (bounds.poisoned()) return poisoned();
    // Comparison happens after clamping: reports of 600 and then 700 both become 480, so the
    // second counts as unchanged.
    double h = clamp_low_first(static_cast<double>(height), kPanelMinHeight, kPanelMaxContentHeight);
    unchanged = h == bounds->content_height;
    bounds->content_height = h;
    manual = bounds->manual_height;
    reported = h;
  }
  if (!manual) note_optimizer_height_report(app, reported);
  // Runs for each report, unchanged ones included, before the early returns below.
  schedule_optimizer_reveal(app, kRevealQuiet);
  if (unchanged || manual) return support::Done{};
  // A hidden panel is not placed now; the stored height is there for the next placement.
  if (!window_reports_visible(app.platform().windows.window("optimizer"))) return support::Done{};
  auto placed = restore_or_sync_optimizer_bounds(app);
  if (!placed.ok()) return support::fail(placed.error());
  return support::Done{};
}

// The position comes in physical pixels, the width and height in logical points. A hidden panel
// ignores the call and reports success.
support::Status<> resize_optimizer_from_grip(AppHandle& app, std::int32_t x, std::int32_t y, std::uint32_t width,
                                             std::optional<std::uint32_t> height, bool finished) {
  platform::Window* panel = app.platform().windows.window("optimizer");
  if (!panel) return support::fail(std::string(kPanelMissingText));
  if (!window_reports_visible(panel)) return support::Done{};

  auto k = panel->scale_factor();
  if (!k.ok()) return support::fail(k.error());
  auto size = panel->outer_size();
  if (!size.ok()) return support::fail(size.error());
  const double scale = usable_scale(k.value());
  const std::uint32_t current_height = round_u32(size->height / scale);
  const platform::LogicalPoint logical = physical_to_logical_on_monitors(*panel, x, y);
  const double applied_width = std::max(static_cast<double>(width), kPanelMinWidth);

  bool newly_manual;
  {
    auto bounds = app.state().optimizer_bounds.lock();
    if (bounds.poisoned()) return poisoned();
    // The height turns manual only when one is given that differs from the current one: at 400, a
    // drag reporting 400 changes nothing, while 420 does. Nothing here clears the flag again.
    newly_manual = height && !bounds->manual_height && *height != current_height;
    bounds->manual_height = bounds->manual_height || newly_manual;
    // From now on restore_or_sync_optimizer_bounds uses the stored geometry and no longer the
    // pet's position.
    bounds->customized = true;
    bounds->x = logical.x;
    bounds->y = logical.y;
    bounds->width = applied_width;
  }
  if (newly_manual) (void)app.emit("kivo://optimizer-manual-height", json::Value(true));

  // Without a given height the panel keeps its current one, raised to the minimum of 280 if
  // needed.
  double applied_height = std::max(static_cast<double>(height.value_or(current_height)), kPanelMinHeight);
  auto placed = apply_optimizer_frame(app, *panel, PopupPlacement{true, "none", x, y}, applied_width, applied_height,
                                      scale);
  if (!placed.ok()) return support::fail(placed.error());
  // Calls during the drag change only the window and the shared state; the last one schedules the
  // write.
  if (finished) save_optimizer_bounds_to_disk(app);
  return support::Done{};
}

}  // namespace kivo::lib
