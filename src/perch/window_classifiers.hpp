#pragma once
// Which applications and windows perching ignores: terminals (terminal_names.hpp), system owners, virtual cursors and
// key visualisers, overlay windows; and whether the pet's own window is the topmost real window at
// a point.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "perch/terminal_names.hpp"
#include "platform/workspace.hpp"

namespace kivo::window_perch {

bool is_ignored_system_owner(std::string_view name);
bool is_known_virtual_cursor_or_hud_owner(std::string_view name);

struct WindowOverlayInfo {
  std::optional<std::int32_t> target_pid;
  std::string_view owner_name;
  double width = 0;
  double height = 0;
  double display_width = 1440;
  double display_height = 900;
  std::int32_t owner_pid = 0;
  std::int32_t own_pid = 0;
  std::int32_t layer = 0;
  std::optional<std::uint8_t> alpha;
};

bool is_virtual_cursor_or_overlay_window(const WindowOverlayInfo& info);

// A window's opacity as a byte; absent when the window list gives none or it is not finite.
std::optional<std::uint8_t> read_window_alpha_u8(std::optional<double> alpha);

// Display size for the overlay test: 1440 x 900 when no display holds the point.
platform::LogicalSize display_size_at(platform::Workspace& workspace, platform::LogicalPoint p);

bool is_pet_unoccluded_at_point(platform::Workspace& workspace, std::int32_t own_pid, double x, double y);

}  // namespace kivo::window_perch
