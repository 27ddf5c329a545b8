#pragma once
// The two windows the shell creates at start, in declaration order (pet first). No code of the
// program creates a window; the platform layer builds exactly these.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivo::app_config {

struct DeclaredWindow {
  std::string label;
  std::string url;  // a page among the application's own, relative ("pet.html")
  std::string title;
  double width = 800;  // inner size at creation, logical points
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;      // takes the keyboard focus at creation
  bool focusable = true;  // can take the keyboard focus at all
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  bool create = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible_on_all_workspaces = false;  // switched on at run time for both windows
  bool content_protected = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

// `pet`, then `optimizer`.
std::span<const DeclaredWindow> declared_windows();

// The declaration of `label`, or nullptr ("main" has none).
const DeclaredWindow* find_declared_window(std::string_view label);

// "pet.html" -> "/pet.html": the asset key a window's page is served from.
std::string page_key(const DeclaredWindow& window);

}  // namespace kivo::app_config
