/*
 * Builds the fixed window declarations once and answers lookups by label from that one array. A
 * shared helper sets the floating look, and the two makers then override what differs, leaving
 * other fields at their struct defaults.
 */
#include "app_config/declared_windows.hpp"

#include <array>

namespace kivo::app_config {
namespace {

// Both windows float over the desktop: transparent, undecorated, shadowless, on top, out of the
// task switcher, and a first click reaches the page.
DeclaredWindow floating_window(std::string label, std::string url, std::string title, double width,
                               double height) {
  DeclaredWindow w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.title = std::move(title);
  w.width = width;
  w.height = height;
  w.transparent = true;
  w.decorations = false;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.accept_first_mouse = true;
  return w;
}

// Visible from the start but unable to take the keyboard focus, so showing it does not interrupt
// typing elsewhere.
DeclaredWindow make_pet() {
  DeclaredWindow w = floating_window("pet", "pet.html", "Kivo", 180, 220);
  w.resizable = false;
  w.visible = true;
  w.focus = false;
  w.focusable = false;
  return w;
}

// Starts hidden. It stays resizable by default, hence the minimum size; no maximum is set.
DeclaredWindow make_optimizer() {
  DeclaredWindow w = floating_window("optimizer", "optimizer.html", "Kivo · 提示词优化", 412, 480);
  w.min_width = 340;
  w.min_height = 280;
  w.visible = false;
  return w;
}

}  // namespace

std::span<const DeclaredWindow> declared_windows() {
  // Static storage keeps the returned span, and the pointers find_declared_window takes from it,
  // valid after the call. The order here is the declaration order callers see.
  static const std::array<DeclaredWindow, 2> windows{make_pet(), make_optimizer()};
  return windows;
}

const DeclaredWindow* find_declared_window(std::string_view label) {
  for (const DeclaredWindow& w : declared_windows()) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::string page_key(const DeclaredWindow& window) {
  if (!window.url.empty() && window.url.front() == '/') return window.url;
  return "/" + window.url;
}

}  // namespace kivo::app_config
