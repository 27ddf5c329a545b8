/*
 * Places the pet window and keeps what depends on its position in step. Docking computes a corner
 * in device pixels, converts it to logical points and passes it to the routine that applies pet
 * positions. That routine stores the position, moves the window and, unless the user has
 * customized the panel, moves an open panel beside it. It reads the work area last stored by the
 * monitor update, so that update must run after the pet changes monitor. A poisoned lock skips the
 * part that needs it.
 */
#include "app/windows/pet_docking.hpp"

#include <algorithm>
#include <cmath>

#include "app/windows/panel_placement.hpp"
#include "shell/window_units.hpp"

namespace kivo::lib {
namespace {

using window_manager::round_i32;
using window_manager::round_u32;
using window_manager::usable_scale;

constexpr unsigned kAllSpacesBehaviour = platform::kCollectionCanJoinAllSpaces | platform::kCollectionStationary |
                                         platform::kCollectionFullScreenAuxiliary;
// Both margins limit the pet's left edge, so the right one includes the pet's own width: on a
// monitor at 0 that is 1440 wide the range is 16 to 1244, which leaves the pet's right edge at
// 1424.
constexpr double kStrollLeftMargin = 16.0;
constexpr double kStrollRightMargin = kPetWidth + 16.0;

// Each product truncated toward zero on its own, as the margins are whole device pixels.
std::int32_t trunc_i32(double v) { return static_cast<std::int32_t>(std::trunc(v)); }

void set_desktop_behaviour(platform::Window& window, bool focusable, int level) {
  (void)window.set_focusable(focusable);
  (void)window.set_visible_on_all_workspaces(true);
  (void)window.set_collection_behavior(kAllSpacesBehaviour);
  (void)window.set_level(level);
}

// A scale that cannot be read counts as 1, so callers can divide by the result.
double window_scale(platform::Window& window) {
  auto k = window.scale_factor();
  return k.ok() ? usable_scale(k.value()) : 1.0;
}

void reset_panel_bounds(AppHandle& app) {
  {
    auto bounds = app.state().optimizer_bounds.lock();
    if (!bounds.poisoned()) {
      bounds->x = 0;
      bounds->y = 0;
      bounds->width = 412;
      // With no last size or position, the next resize or move event only records a baseline and
      // does not count as the user's change.
      bounds->last_size.reset();
      bounds->last_position.reset();
      bounds->customized = false;
      bounds->manual_height = false;
    }
  }
  (void)app.emit("kivo://optimizer-manual-height", json::Value(false));
  save_optimizer_bounds_to_disk(app);
}

}  // namespace

platform::PhysicalPosition docked_pet_position(platform::PhysicalPosition origin, platform::PhysicalSize size,
                                               double scale) {
  const double s = usable_scale(scale);
  // The sums are 64-bit so that origin plus extent cannot overflow. A 1440 by 900 area at 0,0 and
  // scale 1 gives 1440 - (180 + 36) = 1224 and 900 - (220 + 52) = 628.
  const std::int64_t right = std::int64_t{origin.x} + size.width - (trunc_i32(kPetWidth * s) + trunc_i32(36 * s));
  const std::int64_t bottom = std::int64_t{origin.y} + size.height - (trunc_i32(kPetHeight * s) + trunc_i32(52 * s));
  // The minimum wins in a small area: a width of 200 at scale 1 gives -16, which becomes 20.
  return {static_cast<std::int32_t>(std::max(right, std::int64_t{origin.x} + 20)),
          static_cast<std::int32_t>(std::max(bottom, std::int64_t{origin.y} + 24))};
}

void dock_pet_bottom_right(AppHandle& app, bool reset) {
  // Comes before the pet is moved: it clears the customized mark, which would keep an open panel
  // from following.
  if (reset) reset_panel_bounds(app);
  auto& windows = app.platform().windows;
  if (platform::Window* pet = windows.window("pet")) {
    set_desktop_behaviour(*pet, false, platform::kPetWindowLevel);
    if (auto primary = windows.primary_monitor()) {
      auto corner = docked_pet_position(primary->work_area_position, primary->work_area_size, primary->scale_factor);
      // The corner was computed with the monitor's scale, but the window takes logical points, so
      // it is divided by the pet window's own scale.
      const double k = window_scale(*pet);
      const double x = corner.x / k;
      const double y = corner.y / k;
      apply_pet_logical_position(app, x, y);
      // Positions the activity loop tagged before this dock are stale now; the dock is the pet's
      // home, and a perched pet is no longer perched.
      auto activity = app.state().activity.lock();
      if (!activity.poisoned()) {
        activity->bump_generation();
        activity->perch().set_home_logical_pos(x, y);
        activity->sync_perching_flag(app.platform().clock().now());
      }
    }
    (void)pet->show();
  }
  if (platform::Window* panel = windows.window("optimizer")) {
    set_desktop_behaviour(*panel, true, platform::kPanelWindowLevel);
    // Goes by the window's own report, whereas the move above went by the optimizer_visible flag.
    if (reset && window_reports_visible(panel)) (void)sync_optimizer_position_to_pet(app);
  }
}

void apply_pet_logical_position(AppHandle& app, double x, double y) {
  SharedAppState& st = app.state();
  {
    auto pos = st.pet_logical_pos.lock();
    if (!pos.poisoned()) *pos = LogicalPos{x, y};
  }
  // While this is set, pet_moved ignores move events; otherwise it would read the position back
  // and place the panel a second time.
  st.pet_move_guard.store(true, std::memory_order_release);
  auto& windows = app.platform().windows;
  if (platform::Window* pet = windows.window("pet")) {
    (void)pet->set_position({x, y});
    if (st.optimizer_visible.load(std::memory_order_acquire)) {
      // Stays empty when the panel is customized or its lock is poisoned, and the panel is then
      // left where it is. The copy lets the bounds lock go before the frame is applied.
      std::optional<std::pair<double, double>> size;
      {
        auto bounds = st.optimizer_bounds.lock();
        if (!bounds.poisoned() && !bounds->customized) size = std::make_pair(bounds->width, bounds->content_height);
      }
      platform::Window* panel = windows.window("optimizer");
      if (size && panel) {
        PetMonitorWorkArea area;
        {
          auto slot = st.pet_monitor_work_area.lock();
          if (!slot.poisoned()) area = *slot;
        }
        // The anchor is computed in device pixels, so pet and panel are scaled up to match the
        // stored work area; the size in points still goes to the frame call.
        const double s = usable_scale(area.scale);
        auto placement = window_manager::compute_popup_anchor(
            round_i32(x * s), round_i32(y * s), round_i32(kPetWidth * s), round_i32(kPetHeight * s),
            static_cast<std::int32_t>(round_u32(size->first * s)), static_cast<std::int32_t>(round_u32(size->second * s)),
            area.x, area.y, static_cast<std::int32_t>(area.width), static_cast<std::int32_t>(area.height));
        (void)apply_optimizer_frame(app, *panel, placement, size->first, size->second, s);
      }
    }
  }
  st.pet_move_guard.store(false, std::memory_order_release);
}

void update_pet_monitor_horizontal_bounds(AppHandle& app) {
  platform::Window* pet = app.platform().windows.window("pet");
  if (!pet) return;
  SharedAppState& st = app.state();
  auto boxes = collect_monitors(app, pet);
  // Used until a position is stored; it is the centre of a pet at 900, 620, as half its size is 90
  // by 110.
  double px = 990;
  double py = 730;
  {
    auto pos = st.pet_logical_pos.lock();
    if (!pos.poisoned() && pos->has_value()) {
      px = (*pos)->x + 90;
      py = (*pos)->y + 110;
    }
  }
  // Fallback when the centre lies on no monitor; collect_monitors must return at least one entry.
  const MonitorGeometry* box = &boxes.front();
  for (const auto& b : boxes) {
    // Edges are inclusive, so a centre on a shared edge belongs to the monitor listed first.
    if (b.x <= px && px <= b.x + b.width && b.y <= py && py <= b.y + b.height) {
      box = &b;
      break;
    }
  }
  {
    auto bounds = st.pet_horizontal_bounds.lock();
    if (!bounds.poisoned()) {
      // On a monitor narrower than 212 points the upper limit would fall below the lower one, so
      // both become the lower one.
      const double lo = box->x + kStrollLeftMargin;
      *bounds = HorizontalBounds{lo, std::max(box->x + box->width - kStrollRightMargin, lo)};
    }
  }
  auto monitor = pet->current_monitor();
  // The stroll limits are already updated here; the work area keeps its former value.
  if (!monitor.ok()) return;
  auto area = st.pet_monitor_work_area.lock();
  if (area.poisoned()) return;
  *area = PetMonitorWorkArea{monitor->work_area_position.x, monitor->work_area_position.y,
                             monitor->work_area_size.width, monitor->work_area_size.height,
                             usable_scale(monitor->scale_factor)};
}

std::optional<std::pair<double, double>> pet_logical_position(AppHandle& app) {
  platform::Window* pet = app.platform().windows.window("pet");
  if (!pet) return std::nullopt;
  auto pos = pet->outer_position();
  if (!pos.ok()) return std::nullopt;
  const double k = window_scale(*pet);
  return std::make_pair(pos->x / k, pos->y / k);
}

bool pet_is_on_screen(AppHandle& app) {
  platform::Window* pet = app.platform().windows.window("pet");
  // The dereference below relies on this being false for a missing window.
  if (!window_reports_visible(pet)) return false;
  auto minimized = pet->is_minimized();
  // A minimized state that cannot be read counts as not minimized.
  return !(minimized.ok() && minimized.value());
}

support::Status<> apply_pet_cursor_ignore(platform::Window& window, bool ignore) {
  return window.set_ignore_cursor_events(ignore);
}

}  // namespace kivo::lib
