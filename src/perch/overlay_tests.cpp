/*
 * Sorts accessibility elements into those that float over the input box, surround it or sit beside
 * it, by role, subrole, class tokens, identifier and size. The semantics functions decide from
 * values alone; the node functions read those values through the AxReader and hand them on. Class
 * tokens and identifiers are lowered before they are compared, so their word lists must stay in
 * lower case, while roles and subroles are compared as they come.
 */
#include "perch/overlay_tests.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "perch/word_lists.hpp"
#include "support/text.hpp"

namespace kivo::window_perch {
namespace {

constexpr std::array<std::string_view, 11> kOverlayRoles = {
    "AXMenu",    "AXSheet",    "AXDialog",     "AXMenuBar",     "AXPopover",    "AXListBox",
    "AXHelpTag", "AXMenuItem", "AXMenuButton", "AXMenuBarItem", "AXPopUpButton"};
constexpr std::array<std::string_view, 4> kOverlaySubroles = {"AXDialog", "AXTooltip", "AXSystemDialog",
                                                              "AXFloatingWindow"};
constexpr std::array<std::string_view, 8> kPickerMarkers = {"select-trigger",   "model-picker",    "model-selector",
                                                            "model-menu",       "combobox-button", "dropdown-trigger",
                                                            "picker-trigger",   "listbox-button"};
constexpr std::array<std::string_view, 14> kEditorWords = {"prosemirror", "ql-editor", "cm-content", "lexical",
                                                           "tiptap",      "slate",     "monaco",     "textarea",
                                                           "composer",    "prompt",    "chat-input", "antigravity",
                                                           "aislash",     "cmdk-input"};
constexpr std::array<std::string_view, 4> kExemptContains = {"popover-anchor", "dropdown-anchor", "dropdown-container",
                                                             "popover-boundary"};
constexpr std::array<std::string_view, 34> kOverlayMarkers = {
    "radix-popper",     "data-radix-popper", "floating-ui",     "cmdk-list",        "cmdk-dialog",
    "cmdk-popover",     "cmdk-overlay",      "popover-content", "popover-panel",    "popover-body",
    "radix-popover",    "ant-popover",       "el-popover",      "mui-popover",      "dropdown-menu",
    "dropdown-content", "dropdown-list",     "ant-dropdown",    "arco-dropdown",    "listbox-options",
    "listbox-content",  "select-content",    "select-viewport", "menu-content",     "context-menu",
    "autocomplete-list", "mention-menu",     "slash-menu",      "model-picker",     "model-selector",
    "model-menu",       "tooltip",           "dialog-content",  "modal-overlay"};
// These count only as the entire token: "menu" is an overlay, "menu-item" is not.
constexpr std::array<std::string_view, 6> kOverlayWholeWords = {"menu", "portal", "dialog", "popover", "listbox",
                                                                "dropdown"};
constexpr std::array<std::string_view, 16> kShellMarkers = {
    "thread-scroll-container", "conversation-container", "messages-container",     "chat-scroll",
    "workbench.parts.auxiliarybar", "workbench.parts.sidebar", "workbench.parts.chat", "workbench.parts.panel",
    "workbench.panel.chat",    "split-view-view",        "pane-body",              "interactive-session",
    "chat-widget",             "agent-panel",            "cascade-panel",          "auxiliarybar"};
constexpr std::array<std::string_view, 5> kShellWholeWords = {"part", "panel", "sidebar", "webview", "monaco-workbench"};
constexpr std::array<std::string_view, 4> kShellIdentifiers = {"app", "root", "__next", "workbench"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

bool is_overlay_token(std::string_view raw) {
  const std::string token = support::ascii_lower(raw);
  // The exemptions must run first: "popover-content-anchor" contains the marker "popover-content"
  // but ends in "-anchor", so it is no overlay.
  if (token == "cmdk-root" || ends_with(token, "-anchor") || ends_with(token, "-boundary") || ends_with(token, "-host") ||
      contains_any(token, kExemptContains))
    return false;
  if (contains_any(token, kOverlayMarkers)) return true;
  return equals_any(token, kOverlayWholeWords) || starts_with(token, "listbox-") || ends_with(token, "-listbox");
}

bool is_shell_token(std::string_view raw, double candidate_height) {
  const std::string token = support::ascii_lower(raw);
  // Tested before the markers, so "input-pane-body" is no shell although it contains "pane-body".
  if (token.find("composer") != std::string::npos || token.find("input") != std::string::npos) return false;
  if (token == "@container/request-card") return false;
  if (contains_any(token, kShellMarkers)) return true;
  // A bare "panel" says little by itself, so it needs height as well: 240 passes, 239 does not.
  return candidate_height >= 240 && equals_any(token, kShellWholeWords);
}

bool has_editable_child(const AxReader& r, const AxElement& element) {
  auto children = r.read_elements(element, "AXChildren");
  // Four children at most are asked, since each costs requests to the other application; an editor
  // in fifth place goes unnoticed.
  for (std::size_t i = 0; i < children.size() && i < 4; ++i) {
    const std::string role = r.role(children[i]);
    if (role == "AXTextArea" || role == "AXTextField" || r.read_bool(children[i], "AXEditable") == true) return true;
  }
  return false;
}

}  // namespace

bool is_transient_overlay_semantics(const std::string& role, const std::optional<std::string>& subrole,
                                    const std::vector<std::string>& classes, const std::optional<std::string>& identifier) {
  if (equals_any(role, kOverlayRoles)) return true;
  if (subrole && equals_any(*subrole, kOverlaySubroles)) return true;
  if (std::any_of(classes.begin(), classes.end(), [](const std::string& c) { return is_overlay_token(c); })) return true;
  return identifier && is_overlay_token(*identifier);
}

bool is_editable_combobox_semantics(std::optional<bool> editable, bool value_settable, bool caret_hint, bool editable_child,
                                    const std::vector<std::string>& classes, const std::optional<std::string>& identifier) {
  // A picker marker outweighs every sign of editing: a settable combo box with class
  // "model-picker-input" is still a picker.
  for (const auto& c : classes)
    if (contains_any(support::ascii_lower(c), kPickerMarkers)) return false;
  if (identifier && contains_any(support::ascii_lower(*identifier), kPickerMarkers)) return false;
  // An editable flag that is absent or false does not decide; the other hints and the editor words
  // can still say yes.
  if (editable == true || value_settable || caret_hint || editable_child) return true;
  for (const auto& c : classes)
    if (contains_any(support::ascii_lower(c), kEditorWords)) return true;
  return false;
}

bool is_layout_panel_or_viewport_shell(const std::vector<std::string>& classes, const std::optional<std::string>& identifier,
                                       double candidate_height, double window_height) {
  for (const auto& c : classes)
    if (is_shell_token(c, candidate_height)) return true;
  if (!identifier) return false;
  if (is_shell_token(*identifier, candidate_height)) return true;
  // Names like "app" say nothing about size, so half the window is required and never less than
  // 260: 400 in a window 800 high, 260 in one 400 high.
  return equals_any(support::ascii_lower(*identifier), kShellIdentifiers) &&
         candidate_height >= std::max(window_height / 2, 260.0);
}

bool is_editable_combobox_node(const AxReader& r, const AxElement& element) {
  const auto editable = r.read_bool(element, "AXEditable");
  const auto classes = r.classes(element);
  const auto identifier = r.dom_identifier(element);
  const bool settable = r.is_ax_attr_settable(element);
  // Presence alone counts, whatever the value; the || stops asking at the first attribute found.
  const bool caret_hint = r.present(element, "AXSelectedTextRange") || r.present(element, "AXInsertionPointLineNumber") ||
                          r.present(element, "AXPlaceholderValue");
  const bool child = has_editable_child(r, element);
  return is_editable_combobox_semantics(editable, settable, caret_hint, child, classes, identifier);
}

bool is_transient_overlay_node(const AxReader& r, const AxElement& element) {
  return is_transient_overlay_node(r, element, r.role(element));
}

bool is_transient_overlay_node(const AxReader& r, const AxElement& element, const std::string& role) {
  // An editable combo box is not done here: its subrole, classes and identifier can still mark it
  // as an overlay below.
  if (role == "AXComboBox" && !is_editable_combobox_node(r, element)) return true;
  return is_transient_overlay_semantics(role, r.read_string(element, "AXSubrole"), r.classes(element),
                                        r.dom_identifier(element));
}

bool is_transient_overlay_node(const AxReader& r, const AxElement& element, const std::string& role,
                               const std::vector<std::string>& classes, const std::optional<std::string>& identifier) {
  // The combo box test reads classes and identifier again on its own; the ones passed in serve
  // only the semantics test.
  if (role == "AXComboBox" && !is_editable_combobox_node(r, element)) return true;
  return is_transient_overlay_semantics(role, r.read_string(element, "AXSubrole"), classes, identifier);
}

bool is_inside_transient_overlay(const AxReader& r, const AxElement& element) {
  if (is_transient_overlay_node(r, element)) return true;
  return any_ancestor(r, element, 10, {"AXWindow", "AXApplication", "AXWebArea"},
                      [&r](const AxElement& a, const std::string& role) { return is_transient_overlay_node(r, a, role); });
}

bool is_chat_history_scroll_node(const AxReader& r, const AxElement& element, bool stop_flag, double t, double h,
                                 double window_top, double window_height) {
  // Pure arithmetic first, so an element rejected by position and height costs no request. In a
  // window 1000 high at top 0, tall_bar is 420: without stop_flag an element at 500 with height
  // 200 is rejected here.
  const double tall_bar = std::max(0.42 * window_height, 260.0);
  if (!stop_flag && t > window_top + 96 && h < tall_bar) return false;
  // The 0.52 bound matters only in windows under 500 high, where tall_bar is held at 260: at 400
  // it is 208, so an element 230 high goes on to the role tests.
  if (stop_flag && t > window_top + 116 && h < tall_bar && h < 0.52 * window_height) return false;
  const std::string role = r.role(element);
  // This exit and the next must precede the height rules, which would otherwise take a tall picker
  // or request card for a history.
  if (role == "AXListBox" || role == "AXRadioGroup") return false;
  if (class_list_contains(r.copy_attr(element, "AXDOMClassList"), "@container/request-card")) return false;
  // A list or scroll area needs just 160 of height, and no minimum at all when it starts within
  // 116 of the window's top.
  if ((role == "AXList" || role == "AXTable" || role == "AXOutline" || role == "AXScrollArea") &&
      (h >= 160 || t <= window_top + 116))
    return true;
  // Size alone decides for the other roles: 360 in a window 1000 high, 240 in one 600 high.
  if (h >= std::max(0.36 * window_height, 240.0)) return true;
  // With stop_flag an element near the top passes sooner: 300 instead of 360 in a window 1000
  // high.
  if (stop_flag && t <= window_top + 116 && h >= std::max(0.3 * window_height, 200.0)) return true;
  auto children = r.read_elements(element, "AXChildren");
  // A shorter wrapper still counts when one of its first eight children is a scroll area at least
  // 160 high; a child whose rectangle cannot be read is passed over.
  for (std::size_t i = 0; i < children.size() && i < 8; ++i) {
    if (r.role(children[i]) != "AXScrollArea") continue;
    auto rect = r.read_rect(children[i]);
    if (rect && rect->height >= 160) return true;
  }
  return false;
}

bool contains_thumbnail(const AxReader& r, const AxElement& element, unsigned depth) {
  const std::string role = r.role(element);
  if (role == "AXImage") {
    auto rect = r.read_rect(element);
    return rect && rect->width >= 32 && rect->height >= 32;
  }
  // depth is the number of levels still allowed below this element: 0 tests the element itself,
  // and 2 visits at most 6 children and 36 grandchildren.
  if (depth > 0 && (role == "AXList" || role == "AXLink" || role == "AXButton" || role == "AXGroup")) {
    auto children = r.read_elements(element, "AXChildren");
    for (std::size_t i = 0; i < children.size() && i < 6; ++i)
      if (contains_thumbnail(r, children[i], depth - 1)) return true;
  }
  return false;
}

}  // namespace kivo::window_perch
