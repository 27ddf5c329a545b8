#pragma once
// The pet window: docking at the bottom-right corner of the primary monitor, applying positions
// (with a following panel), the monitor it is on, its position, whether it is on screen, and
// click-through.
#include <optional>
#include <utility>

#include "shell/app_handle.hpp"
#include "platform/geometry.hpp"

namespace kivo::lib {

inline constexpr double kPetWidth = 180.0;
inline constexpr double kPetHeight = 220.0;

// The physical top-left corner of a docked pet in a work area at scale (not finite or below 1
// counts as 1): 36/52 points from the right/bottom edges, at least 20/24 px from the left/top.
platform::PhysicalPosition docked_pet_position(platform::PhysicalPosition work_origin, platform::PhysicalSize work_size,
                                               double scale);

void dock_pet_bottom_right(AppHandle& app, bool reset);
void apply_pet_logical_position(AppHandle& app, double x, double y);
void update_pet_monitor_horizontal_bounds(AppHandle& app);
std::optional<std::pair<double, double>> pet_logical_position(AppHandle& app);
bool pet_is_on_screen(AppHandle& app);
support::Status<> apply_pet_cursor_ignore(platform::Window& window, bool ignore);

}  // namespace kivo::lib
