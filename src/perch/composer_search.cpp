#include "perch/composer_search.hpp"

#include <vector>

#include "perch/composer_tests.hpp"
#include "perch/overlay_tests.hpp"

namespace kivo::window_perch {
namespace {

bool is_container(const AxReader& r, const AxElement& element, const std::string& role) {
  if (role == "AXSheet" || role == "AXWindow" || role == "AXWebArea" || role == "AXUnknown" || role == "AXScrollArea" ||
      role == "AXSplitGroup" || role == "AXLayoutArea")
    return true;
  // An editable group is the answer itself.
  return role == "AXGroup" && r.read_bool(element, "AXEditable") != true && !r.is_ax_attr_settable(element);
}

// A focused element owned by another process than pid (a renderer child of the application): taken when
// window bounds were given and it either has no readable rectangle or overlaps them.
bool foreign_focus_acceptable(const AxReader& r, const AxElement& element, int owner, const std::optional<Rect>& window) {
  if (owner == r.services().own_pid || !window) return false;
  set_electron_ax_manual_flags(r, owner);
  auto rect = r.read_rect(element);
  return !rect || rects_overlap(*rect, *window);
}

}  // namespace

AxElement resolve_focused_ui_element(const AxReader& r, const AxElement& application, int pid,
                                     const std::optional<Rect>& window_bounds) {
  AxElement current = r.read_element(application, "AXFocusedUIElement");
  if (!current) {
    AxElement system = r.system_wide(ax_timeout::kFocus);
    AxElement candidate = r.read_element(system, "AXFocusedUIElement");
    if (!candidate) return nullptr;
    const int owner = r.ax().pid_of(candidate).value_or(0);
    if (owner == pid) {
      current = std::move(candidate);
    } else if (owner > 0 && foreign_focus_acceptable(r, candidate, owner, window_bounds)) {
      current = std::move(candidate);
    } else {
      return nullptr;
    }
  }
  for (int step = 0; step < 6; ++step) {
    auto role = r.read_string(current, "AXRole");
    if (!role || !is_container(r, current, *role)) break;
    AxElement child = r.read_element(current, "AXFocusedUIElement");
    if (!child || r.ax().same_element(child, current)) break;
    const int owner = r.ax().pid_of(child).value_or(0);
    if (owner > 0 && owner == r.services().own_pid) break;  // never this program's own element
    if (owner > 0 && owner != pid) set_electron_ax_manual_flags(r, owner);
    r.set_timeout(child, ax_timeout::kFocus);
    current = std::move(child);
  }
  return current;
}

std::optional<FoundComposer> climb_to_visible_composer_host(const AxReader& r, const AxElement& element,
                                                            const Rect& window) {
  const std::string own_role = r.role(element);
  if (own_role == "AXTab" || own_role == "AXLink" || own_role == "AXPopUpButton" || own_role == "AXMenuItem" ||
      own_role == "AXButton")
    return std::nullopt;
  AxElement current = element;
  for (int i = 0; i < 8; ++i) {
    current = r.read_element(current, "AXParent");
    if (!current) return std::nullopt;
    const std::string role = r.role(current);
    if (role == "AXLink" || role == "AXWindow" || role == "AXButton" || role == "AXApplication" ||
        role == "AXPopUpButton" || role == "AXMenuItem" || role == "AXWebArea")
      return std::nullopt;
    if (is_transient_overlay_node(r, current, role)) return std::nullopt;
    auto rect = r.read_rect(current);
    if (rect && rects_overlap(*rect, window) && is_editable_composer_node(r, current, *rect, window.y, window.height))
      return FoundComposer{current, *rect};
  }
  return std::nullopt;
}

std::optional<FoundComposer> search_composer_in_subtree(const AxReader& r, const AxElement& root, const Rect& window) {
  constexpr std::size_t kMaxNodes = 720;
  constexpr std::size_t kChildWindow = 48;
  constexpr int kMaxPushDepth = 63;
  std::vector<std::pair<AxElement, int>> stack;
  auto push_children = [&](const AxElement& node, int depth) {
    auto children = r.read_elements(node, "AXChildren");
    const std::size_t first = children.size() > kChildWindow ? children.size() - kChildWindow : 0;
    for (std::size_t i = first; i < children.size(); ++i) stack.emplace_back(std::move(children[i]), depth + 1);
  };
  std::optional<FoundComposer> best;
  std::size_t taken = 1;
  push_children(root, 0);
  while (!stack.empty() && taken < kMaxNodes) {
    auto [node, depth] = std::move(stack.back());
    stack.pop_back();
    ++taken;
    if (is_transient_overlay_node(r, node)) continue;
    auto rect = r.read_rect(node);
    if (!rect) {
      if (depth <= kMaxPushDepth) push_children(node, depth);
      continue;
    }
    if (!rects_overlap(*rect, window)) continue;
    if (is_editable_composer_node(r, node, *rect, window.y, window.height)) {
      if (r.read_bool(node, "AXFocused") == true) return FoundComposer{node, *rect};
      if (!best || rect->y > best->rect.y) best = FoundComposer{node, *rect};
      continue;
    }
    if (depth <= kMaxPushDepth) push_children(node, depth);
  }
  return best;
}

}  // namespace kivo::window_perch
