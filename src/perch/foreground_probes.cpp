#include "perch/foreground_probes.hpp"

#include <cmath>

#include "perch/composer_search.hpp"
#include "perch/composer_tests.hpp"
#include "perch/overlay_tests.hpp"
#include "perch/window_classifiers.hpp"

namespace kivo::window_perch {
namespace {

constexpr double kMinWindowWidth = 220;
constexpr double kMinHeightLayer0 = 110;
constexpr double kMinHeightFloating = 76;

// Bounds used for the composer test when the foreground has no window: everywhere.
constexpr Rect kAnywhere{-10000, -10000, 30000, 30000};

bool qualifies(const platform::ListedWindow& w, std::int32_t pid) {
  if (w.layer < 0 || w.layer > 10 || w.owner_pid != pid || w.owner_name.empty()) return false;
  if (is_ignored_system_owner(w.owner_name)) return false;
  const Rect& b = w.bounds;
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) return false;
  return b.width >= kMinWindowWidth && b.height >= (w.layer == 0 ? kMinHeightLayer0 : kMinHeightFloating);
}

ForegroundWindow to_foreground_window(const platform::ListedWindow& w) {
  return ForegroundWindow{w.owner_name, static_cast<std::int32_t>(w.number), w.bounds.x, w.bounds.y, w.bounds.width,
                          w.bounds.height, w.owner_ids};
}

bool plain_text_role(const AxReader& r, const AxElement& element) {
  const std::string role = r.role(element);
  return role == "AXTextField" || role == "AXTextArea" || (role == "AXComboBox" && is_editable_combobox_node(r, element));
}

}  // namespace

std::optional<ForegroundWindow> find_foreground_window(const AxReader& r, std::int32_t pid) {
  auto windows = r.window_list();
  if (!windows) return std::nullopt;
  std::optional<ForegroundWindow> fallback;
  for (const auto& w : *windows) {
    if (!qualifies(w, pid)) continue;
    if (w.layer == 0) return to_foreground_window(w);
    if (!fallback) fallback = to_foreground_window(w);
  }
  return fallback;
}

bool focused_secure_field(const AxReader& r, std::int32_t pid) {
  AxElement app = r.application(pid, ax_timeout::kSecureField);
  AxElement focused = r.read_element(app, "AXFocusedUIElement");
  if (!focused) return false;
  r.set_timeout(focused, ax_timeout::kSecureField);
  return r.read_string(focused, "AXSubrole") == "AXSecureTextField";
}

ForegroundTarget read_foreground_target(const AxReader& r, bool* readable) {
  ForegroundTarget target;
  if (!may_probe()) return target;
  auto pid = r.services().workspace.frontmost_pid();
  if (pid && *pid > 0) {
    if (*pid == r.services().own_pid)
      target.own_app_frontmost = true;
    else
      target.frontmost_pid = *pid;
  }
  if (!target.frontmost_pid) return target;
  const bool trusted = r.trusted();
  if (readable) *readable = trusted;
  if (trusted && focused_secure_field(r, *target.frontmost_pid)) {
    target.secure_field = true;
    return target;
  }
  target.window = find_foreground_window(r, *target.frontmost_pid);
  return target;
}

FocusedEditableProbe probe_focused_editable(const AxReader& r, const ForegroundTarget& foreground) {
  FocusedEditableProbe probe;
  const bool secure_input = r.services().keyboard.secure_input_enabled();
  if (!foreground.frontmost_pid) {
    probe.secure = foreground.secure_field || secure_input;
    return probe;
  }
  const std::int32_t pid = *foreground.frontmost_pid;
  probe.pid = pid;
  if (foreground.window) {
    probe.app_name = foreground.window->owner_name;
    probe.window_number = foreground.window->window_number;
    probe.terminal = is_terminal_application(foreground.window->owner_name, foreground.window->owner_ids);
  }
  if (secure_input || foreground.secure_field) {
    probe.secure = true;
    return probe;
  }
  if (probe.terminal || !r.trusted() || !may_probe()) return probe;

  const std::optional<Rect> window =
      foreground.window ? std::optional<Rect>(Rect{foreground.window->x, foreground.window->y, foreground.window->width,
                                                   foreground.window->height})
                        : std::nullopt;
  AxElement app = r.application(pid, ax_timeout::kFocus);
  set_electron_ax_manual_flags(r, pid);
  AxElement focused = resolve_focused_ui_element(r, app, pid, window);
  if (!focused) return probe;
  r.set_timeout(focused, ax_timeout::kFocus);
  if (r.read_string(focused, "AXSubrole") == "AXSecureTextField") {
    probe.secure = true;
    return probe;
  }
  if (has_terminal_dom_or_ancestor(r, focused)) {
    probe.terminal = true;
    return probe;
  }
  if (is_inside_transient_overlay(r, focused)) return probe;

  const Rect bounds = window.value_or(kAnywhere);
  AxElement editable;
  auto rect = r.read_rect(focused);
  if (rect && is_editable_composer_node(r, focused, *rect, bounds.y, bounds.height)) {
    editable = focused;
  } else if (auto host = climb_to_visible_composer_host(r, focused, bounds)) {
    editable = host->element;
  } else if (!rect && (plain_text_role(r, focused) || r.read_bool(focused, "AXEditable") == true) &&
             !is_monaco_code_tab_editor(r, focused)) {
    editable = focused;
  }
  if (!editable) return probe;
  probe.composing = read_ax_marked_ime_composing(r, focused) || read_ax_marked_ime_composing(r, editable);
  probe.text = read_editable_text_value(r, focused);
  if (!probe.text && editable != focused) probe.text = read_editable_text_value(r, editable);
  probe.editable = true;
  return probe;
}

}  // namespace kivo::window_perch
