#pragma once
// The application shell's windows and monitors. Windows are created once, from the declared
// records, and looked up by label; every operation runs on the main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"
#include "support/result.hpp"

namespace kivo::platform {

struct WindowSpec {
  std::string label;
  std::string page;  // asset key of the page ("/pet.html")
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
};

// Window levels of the desktop the program was designed for.
inline constexpr int kPetWindowLevel = 25;
inline constexpr int kPanelWindowLevel = 26;

// Collection behaviour bits (join all spaces, stationary, ignores cycling, full-screen auxiliary).
inline constexpr unsigned kCollectionCanJoinAllSpaces = 1u << 0;
inline constexpr unsigned kCollectionStationary = 1u << 4;
inline constexpr unsigned kCollectionIgnoresCycle = 1u << 6;
inline constexpr unsigned kCollectionFullScreenAuxiliary = 1u << 8;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Queries fail with an error text when the window cannot answer.
  virtual support::Result<PhysicalPosition> outer_position() const = 0;
  virtual support::Result<PhysicalSize> outer_size() const = 0;
  virtual support::Result<double> scale_factor() const = 0;
  virtual support::Result<bool> is_visible() const = 0;
  virtual support::Result<bool> is_minimized() const = 0;
  virtual support::Result<bool> is_focused() const = 0;
  virtual support::Status<> set_size(LogicalSize size) = 0;
  virtual support::Status<> set_position(LogicalPoint position) = 0;
  virtual support::Status<> show() = 0;
  virtual support::Status<> hide() = 0;
  virtual support::Status<> unminimize() = 0;
  virtual support::Status<> set_focus() = 0;
  virtual support::Status<> set_focusable(bool focusable) = 0;
  virtual support::Status<> set_visible_on_all_workspaces(bool on) = 0;
  virtual support::Status<> set_level(int level) = 0;
  virtual support::Status<> set_collection_behavior(unsigned bits) = 0;
  virtual support::Status<> set_ignore_cursor_events(bool ignore) = 0;
  // A veiled window stays mapped where it stands, so its page lays out and paints, but shows
  // nothing on the screen until it is unveiled.
  virtual support::Status<> set_veiled(bool veiled) = 0;
  // Whether what the program itself last drew of the window, and handed to the display server,
  // shows the card at `card` (logical points within the window) whole, its edges where its page
  // laid them out. A page's report of a painted frame comes before the program has drawn that
  // frame, seconds before on a starved machine. A window system that cannot tell says true.
  virtual bool drawn_whole(const Rect& card) {
    (void)card;
    return true;
  }
  // A window created hidden may be mapped unseen as its page loads, so that the page's first
  // frames are rendered before its first showing; its page has painted `card` (logical points
  // within the window): that mapping ends once the window's own drawing shows the card whole.
  virtual void priming_painted(const Rect& card) { (void)card; }
  virtual support::Status<> start_dragging() = 0;
  virtual support::Status<> start_resize_dragging() = 0;
  virtual support::Result<Monitor> current_monitor() const = 0;
};

struct WindowEvent {
  enum class Kind { Moved, Resized, Focused };
  Kind kind;
  std::string label;
  PhysicalPosition position;  // Moved
  PhysicalSize size;          // Resized
  bool focused = false;       // Focused
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // No Dock icon, no application menu (Linux: skip taskbar and pager).
  virtual void set_activation_policy_accessory() = 0;
  // Creates the windows in order; fails with the first error.
  virtual support::Status<> create_windows(const std::vector<WindowSpec>& specs) = 0;
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Window events are delivered on the main thread.
  virtual void set_event_handler(std::function<void(const WindowEvent&)> handler) = 0;
  // Whether a window placed all but off the screen stays there: a window manager may pull it back
  // onto the screen.
  virtual bool places_windows_off_screen() const { return true; }
  // Per-user directories named after the bundle identifier.
  virtual std::filesystem::path config_dir() const = 0;
  virtual std::filesystem::path cache_dir() const = 0;
};

// $XDG_CONFIG_HOME/<identifier> or $HOME/.config/<identifier>; the same for the cache.
std::filesystem::path user_config_dir(std::string_view identifier);
std::filesystem::path user_cache_dir(std::string_view identifier);
// $XDG_DATA_HOME/<name> or $HOME/.local/share/<name>.
std::filesystem::path user_data_dir(std::string_view name);

}  // namespace kivo::platform
