#pragma once
// Other applications, their windows, displays and the input counters, in the vocabulary of the
// desktop the program was designed for (event type numbers, modifier flag bits, window layers).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/input_time.hpp"

namespace kivo::platform {

// Event types counted by the event source.
enum EventType : std::uint32_t {
  kLeftMouseDown = 1,
  kLeftMouseUp = 2,
  kRightMouseDown = 3,
  kRightMouseUp = 4,
  kMouseMoved = 5,
  kLeftMouseDragged = 6,
  kRightMouseDragged = 7,
  kKeyDown = 10,
  kKeyUp = 11,
  kFlagsChanged = 12,
  kScrollWheel = 22,
  kOtherMouseDown = 25,
  kOtherMouseUp = 26,
  kOtherMouseDragged = 27,
};

enum class CounterSource { HardwareState, CombinedSession };

inline constexpr std::uint64_t kFlagControl = 0x40000;
inline constexpr std::uint64_t kFlagOption = 0x80000;
inline constexpr std::uint64_t kFlagCommand = 0x100000;
inline constexpr std::uint64_t kFlagShift = 0x20000;

struct ListedWindow {
  int layer = 0;
  int owner_pid = 0;
  std::string owner_name;
  Rect bounds;  // global logical coordinates
  std::uint32_t number = 0;
  std::optional<double> alpha;
  // What else names the owner, for recognising it whatever language its shown name is in: on Linux
  // the executable, the WM_CLASS instance and class and the application id; may be empty.
  std::vector<std::string> owner_ids;
};

struct RunningApp {
  int pid = 0;
  std::string name;
  std::string bundle_id;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::optional<int> frontmost_pid() = 0;
  virtual std::optional<RunningApp> app(int pid) = 0;
  // Activates ignoring other applications; false when no such application.
  virtual bool activate(int pid) = 0;
  // On-screen windows, front to back.
  virtual std::vector<ListedWindow> on_screen_windows() = 0;
  // Bounds of the display holding the point (1440 x 900 at the origin when none).
  virtual Rect display_bounds_at(LogicalPoint p) = 0;
  // The display holding the point, absent when it lies on none.
  virtual std::optional<Rect> display_containing(LogicalPoint p) = 0;
};

// Keys (presses, releases, modifiers) or the pointer (motion, buttons).
enum class InputKind { Key, Pointer };

class InputState {
 public:
  virtual ~InputState() = default;
  virtual std::uint32_t event_count(CounterSource source, std::uint32_t event_type) = 0;
  virtual std::uint64_t modifier_flags() = 0;
  virtual bool button_down(int button) = 0;  // 0 left, 1 right; real and injected presses
  // Held by a real device (injected presses do not count).
  virtual bool hardware_button_down(int button) { return button_down(button); }
  virtual LogicalPoint pointer() = 0;
  // Called from any thread whenever input arrives, with its kind, so that a loop that sleeps while
  // nothing happens can wake at once (and sleep on through keys it has no use for). One listener; a
  // new one replaces the old.
  virtual void set_input_listener(std::function<void(InputKind)> listener) { (void)listener; }
  // The first press of a key or of a main mouse button, by any device, stamped after `after`: its
  // time, or none when there has been none. Every press the display handled before the call is
  // counted. None at all (the outer optional) when presses are not seen.
  virtual std::optional<std::optional<InputTime>> first_press_after(InputTime after) {
    (void)after;
    return std::nullopt;
  }
};

}  // namespace kivo::platform
