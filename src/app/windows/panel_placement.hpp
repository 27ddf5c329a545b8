#pragma once
// Where the optimizer panel stands and how large it is: beside the pet while it follows it, at the
// user's geometry once customized; the page's content height; the grip resize; the saved bounds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"
#include "app/windows/popup_anchor.hpp"
#include "support/result.hpp"

namespace kivo::lib {

inline constexpr std::string_view kPanelMissingText = "未找到提示词面板窗口";
inline constexpr std::string_view kPetMissingText = "未找到桌面伴侣窗口";
inline constexpr double kPanelMinHeight = 280.0;
inline constexpr double kPanelMaxContentHeight = 480.0;

using window_manager::PopupPlacement;
using PlacementResult = support::Result<PopupPlacement>;

// One monitor: its full rectangle in logical points and its physical origin.
struct MonitorGeometry {
  double scale = 1.0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::int32_t physical_x = 0;
  std::int32_t physical_y = 0;
};

// Never empty: without monitors, one 1440 x 900 box at the window's scale (2.0 when unknown).
std::vector<MonitorGeometry> collect_monitors(AppHandle& app, platform::Window* window);

// The monitor of a panel stored at logical (x, y): the first holding (x + 80, y + 20), else the first.
const MonitorGeometry& panel_monitor(const std::vector<MonitorGeometry>& boxes, double x, double y);

// A panel width within the panel's minimum and 90 % of the monitor's width.
double clamp_panel_width(double width, const MonitorGeometry& box);

// The physical point divided by the window's scale.
platform::LogicalPoint physical_to_logical_on_monitors(platform::Window& window, std::int32_t x, std::int32_t y);

// Sizes and moves the panel window when it differs from the request, records what was asked and
// announces the placement as "kivo://popup-placement".
PlacementResult apply_optimizer_frame(AppHandle& app, platform::Window& window, PopupPlacement placement, double width,
                                      double height, double scale);

PlacementResult sync_optimizer_position_to_pet(AppHandle& app);
PlacementResult restore_or_sync_optimizer_bounds(AppHandle& app);
bool is_optimizer_covering_logical_point(AppHandle& app, double x, double y);

// Schedules the debounced write of the bounds (nothing without a bounds path).
void save_optimizer_bounds_to_disk(AppHandle& app);

support::Status<> fit_optimizer_height(AppHandle& app, std::uint32_t height);
support::Status<> resize_optimizer_from_grip(AppHandle& app, std::int32_t x, std::int32_t y, std::uint32_t width,
                                             std::optional<std::uint32_t> height, bool finished);

// Whether the window exists and answers visible (a failed query counts as hidden).
bool window_reports_visible(platform::Window* window);

}  // namespace kivo::lib
