/*
 * Sorts windows and their owners by name, layer, opacity and size, to decide which ones do not
 * count as covering the pet. is_pet_unoccluded_at_point walks the window list, fills a
 * WindowOverlayInfo for each foreign window in the layers it judges, and asks
 * is_virtual_cursor_or_overlay_window about it. The name tests feed that decision, and the opacity
 * is first converted to a byte so that its thresholds are on a 0 to 255 scale. Nothing is kept
 * between calls.
 */
#include "perch/window_classifiers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "perch/word_lists.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::window_perch {
namespace {

constexpr std::array<std::string_view, 12> kIgnoredSystemOwners = {
    "dock",     "finder",   "访达",          "spotlight",      "loginwindow",     "windowserver",
    "控制中心", "通知中心", "control center", "systemuiserver", "screencaptureui", "notification center"};

// Matched anywhere inside the lower-cased owner name, so an entry must be distinctive enough not
// to turn up in unrelated names.
constexpr std::array<std::string_view, 26> kOverlayOwnerWords = {
    "computer use",   "computer-use",   "computer_use", "ui-tars",     "uitars",     "omniparser",
    "virtualcursor",  "virtual_cursor", "virtual-cursor", "agentcursor", "cursoroverlay", "cursor_overlay",
    "cursor-overlay", "mousepose",      "keycastr",     "carnac",      "keyviz",     "zoomit",
    "epicpen",        "gink",           "presentify",   "screenbrush", "clickshow",  "showclicks",
    "windowserver",   "universalcontrol"};

// Matched against the whole name only: as a fragment, "dock" would also match "docker".
constexpr std::array<std::string_view, 5> kOverlayOwnerNames = {"dwm", "dock", "chsime", "ctfmon", "textinputhost"};

// These owners skip the layer and size tests, but a faint window of theirs still counts as an
// overlay, since opacity is checked earlier.
constexpr std::array<std::string_view, 5> kNeverOverlayOwners = {"spotlight", "控制中心", "controlcenter",
                                                                 "systemuiserver", "notificationcenter"};

constexpr double kPetWidth = 180;
constexpr double kPetHeight = 220;

}  // namespace

bool is_ignored_system_owner(std::string_view name) {
  // Whole-name match without trimming: "Dock" matches, "Dock " with a trailing space does not.
  return equals_any(support::lower_case(name), kIgnoredSystemOwners);
}

bool is_known_virtual_cursor_or_hud_owner(std::string_view name) {
  std::string lowered = support::ascii_lower(support::trim_white_space(name));
  if (lowered.empty()) return false;
  return contains_any(lowered, kOverlayOwnerWords) || equals_any(lowered, kOverlayOwnerNames);
}

// The order of the tests matters: own windows are ruled out first, the target application's
// windows count only when faint, and names are judged before layer and size. A pid of 0 means
// unknown and matches nothing here.
bool is_virtual_cursor_or_overlay_window(const WindowOverlayInfo& info) {
  if (info.own_pid != 0 && info.owner_pid == info.own_pid) return false;
  // 28 of 255 is about 11 percent opacity. A window without an alpha value is never treated as
  // faint or translucent.
  const bool faint = info.alpha && *info.alpha <= 28;
  if (info.target_pid && *info.target_pid != 0 && *info.target_pid == info.owner_pid) return faint;
  if (faint) return true;
  if (is_known_virtual_cursor_or_hud_owner(info.owner_name)) return true;
  if (equals_any(support::ascii_lower(support::trim_white_space(info.owner_name)), kNeverOverlayOwners)) return false;
  if (info.layer < 20) return false;
  // On a 1440 x 900 display this takes at least 1224 x 765. Without a positive display size
  // nothing covers.
  const bool covers = info.display_width > 0 && info.display_height > 0 && info.width >= 0.85 * info.display_width &&
                      info.height >= 0.85 * info.display_height;
  const bool small = info.width > 0 && info.height > 0 && info.width <= 128 && info.height <= 128;
  const bool translucent = info.alpha && *info.alpha < 181;
  return covers || small || translucent;
}

std::optional<std::uint8_t> read_window_alpha_u8(std::optional<double> alpha) {
  if (!alpha || !std::isfinite(*alpha)) return std::nullopt;
  double clamped = std::fmin(std::fmax(*alpha, 0.0), 1.0);
  // An alpha of 0.11 gives 28.05 and becomes 28, still faint; 0.112 gives 28.56 and becomes 29,
  // which is not.
  double byte = std::round(clamped * 255.0);  // halves away from zero
  return static_cast<std::uint8_t>(std::fmin(byte, 255.0));
}

platform::LogicalSize display_size_at(platform::Workspace& workspace, platform::LogicalPoint p) {
  auto display = workspace.display_containing(p);
  // Written as a negated comparison so that a size that is not a number also falls back.
  if (!display || !(display->width > 0) || !(display->height > 0)) return {1440, 900};
  return {display->width, display->height};
}

// Takes the list as ordered front to back: the first window at the point that settles the question
// ends the walk. An empty list, or one with only skipped windows and overlays, gives true.
bool is_pet_unoccluded_at_point(platform::Workspace& workspace, std::int32_t own_pid, double x, double y) {
  const auto windows = workspace.on_screen_windows();
  const auto display = display_size_at(workspace, {x, y});
  if (own_pid < 0) own_pid = 0;
  for (const auto& w : windows) {
    const auto& b = w.bounds;
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) continue;
    if (!(x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height)) continue;
    if (w.owner_pid == own_pid) {
      // The pet window is known by its size, 172 to 188 by 212 to 228. Another window of the same
      // process in front gives false.
      return std::fabs(b.width - kPetWidth) <= 8 && std::fabs(b.height - kPetHeight) <= 8;
    }
    if (w.layer < 25) return true;
    if (w.layer >= 2000) continue;
    WindowOverlayInfo info;
    info.owner_name = w.owner_name;
    info.width = b.width;
    info.height = b.height;
    info.display_width = display.width;
    info.display_height = display.height;
    info.owner_pid = w.owner_pid < 0 ? 0 : w.owner_pid;
    info.own_pid = own_pid;
    info.layer = w.layer;
    info.alpha = read_window_alpha_u8(w.alpha);
    // target_pid stays unset, so no foreign window gets the target application's exception. Layers
    // here run from 25 to 1999, so the overlay test's lower layer limit never applies.
    if (!is_virtual_cursor_or_overlay_window(info)) return false;
  }
  return true;
}

}  // namespace kivo::window_perch
