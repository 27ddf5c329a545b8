#include "app_config/declared_windows.hpp"

#include <array>

namespace kivo::app_config {
namespace {

DeclaredWindow make_pet() {
  DeclaredWindow w;
  w.label = "pet";
  w.url = "pet.html";
  w.title = "Kivo";
  w.width = 180;
  w.height = 220;
  w.resizable = false;
  w.visible = true;
  w.focus = false;
  w.focusable = false;
  w.transparent = true;
  w.decorations = false;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.accept_first_mouse = true;
  return w;
}

DeclaredWindow make_optimizer() {
  DeclaredWindow w;
  w.label = "optimizer";
  w.url = "optimizer.html";
  w.title = "Kivo · 提示词优化";
  w.width = 412;
  w.height = 480;
  w.min_width = 340;
  w.min_height = 280;
  w.resizable = true;
  w.visible = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = true;
  w.decorations = false;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.accept_first_mouse = true;
  return w;
}

}  // namespace

std::span<const DeclaredWindow> declared_windows() {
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
