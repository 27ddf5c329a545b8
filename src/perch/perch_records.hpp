#pragma once
// The plain records of perching: the perch target, the foreground snapshot every probe starts
// from, the outcome a detection hands to the controller, and the status the pages see. Geometry is
// in global screen points (origin top-left of the main display, y down); a perch point is the pet
// window's origin, and the pet's horizontal anchor lies kPetAnchorOffset to the right of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.hpp"

namespace kivo::window_perch {

inline constexpr double kPetAnchorOffset = 94.0;

struct ScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// An input box's edges.
struct InputBox {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  bool operator==(const InputBox&) const = default;
};

// A box together with the window it was found in (the controller's last box, the detector's
// previous box).
struct BoxInWindow {
  InputBox box;
  std::uint32_t window_number = 0;
  bool operator==(const BoxInWindow&) const = default;
};

enum class RimSource { InputBox, SideRim };

// "input_box" or "side_rim".
std::string_view rim_source_name(RimSource source);

// Where in another application's window the pet sits, and why. A plain value: copies are
// independent.
struct DetectedRimTarget {
  std::optional<InputBox> box;     // present in every target the detector builds
  std::uint32_t window_number = 0;  // the window it was found in
  std::string app_name;             // owner name of that window; key of the rim positions
  RimSource source = RimSource::InputBox;
  double perch_x = 0;
  double perch_y = 0;

  ScreenPoint perch_point() const { return {perch_x, perch_y}; }
  bool operator==(const DetectedRimTarget&) const = default;
};

// The frontmost foreign process's main window from the window list.
struct ForegroundWindow {
  std::string owner_name;
  std::int32_t window_number = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // The application's identities besides its name (ListedWindow::owner_ids).
  std::vector<std::string> owner_ids;
  bool operator==(const ForegroundWindow&) const = default;
};

// What the user is looking at in another application: the snapshot every perch probe starts from.
struct ForegroundTarget {
  std::optional<ForegroundWindow> window;  // absent when none qualifies or a secure field has focus
  std::optional<std::int32_t> frontmost_pid;  // absent for this program, unreadable or not positive
  bool own_app_frontmost = false;
  bool secure_field = false;
  bool operator==(const ForegroundTarget&) const = default;

  // The window number as targets and outcomes carry it.
  std::optional<std::uint32_t> window_number() const {
    if (!window) return std::nullopt;
    return static_cast<std::uint32_t>(window->window_number);
  }
};

// What one detection found, as the observation rules consume it.
struct ProbeOutcome {
  std::optional<DetectedRimTarget> target;
  std::optional<std::uint32_t> window;  // the foreground window examined
  bool focus_on_control = false;        // focus on a button, picker or inside a menu/pop-over/dialog
  bool probed = false;                  // a verdict was reached (a surface, or a certain no)
  std::uint8_t score = 0;               // 0..100; with probed, 0 means certainly no input field here
  bool operator==(const ProbeOutcome&) const = default;
};

// State of the new-click reader, kept by the controller.
struct ClickTracker {
  bool valid = false;
  std::uint32_t last_hardware_left_downs = 0;
  bool operator==(const ClickTracker&) const = default;
};

// The perch state as the pages see it.
struct PerchSettingsStatus {
  bool autoPerchEnabled = true;
  bool accessibilityTrusted = false;
  bool currentlyPerched = false;
  std::optional<std::string> targetApp;
  std::optional<std::string> targetSource;
  bool operator==(const PerchSettingsStatus&) const = default;
};

// The keys in their fixed order; absent texts are null.
json::Value to_json(const PerchSettingsStatus& status);

// The answer when the activity state cannot be read.
PerchSettingsStatus unavailable_perch_status();

}  // namespace kivo::window_perch
