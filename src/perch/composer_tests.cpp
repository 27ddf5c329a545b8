#include "perch/composer_tests.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "perch/observation_permit.hpp"
#include "perch/overlay_tests.hpp"
#include "perch/word_lists.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::window_perch {
namespace {

constexpr std::array<std::string_view, 20> kComposerClasses = {
    "prosemirror",       "ql-editor",          "cm-content",        "lexical-editor",        "tiptap",
    "slate-editor",      "drafteditor-content", "monaco-editor",    "monaco-mouse-cursor-text", "native-edit-context",
    "interactive-input-editor", "aislash-editor-input", "antigravity-composer", "rich-textarea", "prompt-textarea",
    "claude-composer",   "composer-input",     "chat-input",        "cmdk-input",            "textarea"};

constexpr std::array<std::string_view, 20> kChatPanelMarkers = {
    "inline-chat",   "zone-widget",    "interactive-input", "chat-input",          "aislash",
    "composer",      "antigravity",    "cascade",           "agent-input",         "agent-composer",
    "copilot-chat",  "cline",          "roo",               "continue",            "auxiliarybar",
    "workbench.parts.auxiliarybar", "workbench.parts.sidebar", "workbench.parts.chat", "workbench.panel.chat",
    "comment-thread-widget"};

constexpr std::array<std::string_view, 5> kCodeEditorMarkers = {"editor-instance", "editor-group-container",
                                                                "workbench.parts.editor", "workbench.editors.files",
                                                                "monaco-diff-editor"};

// One of the classes, or else the identifier, holds a marker of the list.
template <std::size_t N>
bool ancestor_has(const MonacoAncestor& a, const std::array<std::string_view, N>& markers) {
  for (const auto& c : a.classes)
    if (contains_any(support::ascii_lower(c), markers)) return true;
  return a.identifier && contains_any(support::ascii_lower(*a.identifier), markers);
}

bool is_monaco_class(std::string_view lowered, bool on_element) {
  return lowered.find("monaco") != std::string_view::npos || lowered == "inputarea" || lowered == "native-edit-context" ||
         (on_element && lowered.find("view-lines") != std::string_view::npos);
}

bool is_terminal_element(const AxReader& r, const AxElement& element) {
  // The accessibility role itself (Linux terminals answer it whatever the language of their
  // role's name).
  if (r.read_string(element, "AXSubrole") == "AXTerminal") return true;
  for (const auto& raw : r.classes(element)) {
    const std::string c = support::ascii_lower(raw);
    if (c.find("xterm") != std::string::npos || c == "terminal" || c.find("terminal-wrapper") != std::string::npos)
      return true;
  }
  if (auto id = r.dom_identifier(element)) {
    const std::string lowered = support::ascii_lower(*id);
    if (lowered.find("xterm") != std::string::npos || lowered.find("terminal") != std::string::npos) return true;
  }
  if (auto description = r.read_string(element, "AXRoleDescription")) {
    const std::string lowered = support::lower_case(*description);
    if (lowered.find("terminal") != std::string::npos || lowered.find("终端") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool classify_monaco_ancestor_chain(const std::vector<std::string>& element_classes,
                                    const std::vector<MonacoAncestor>& ancestors) {
  for (const auto& raw : element_classes) {
    const std::string c = support::ascii_lower(raw);
    if (c == "readonly" || c == "read-only" || c == "view-only" || c.find("monaco-diff-editor") != std::string::npos)
      return false;
  }
  for (const auto& a : ancestors) {
    if (ancestor_has(a, kChatPanelMarkers)) return true;
    if (ancestor_has(a, kCodeEditorMarkers)) return false;
  }
  return true;
}

bool is_editable_composer_node(const AxReader& r, const AxElement& element, const Rect& rect, double window_top,
                               double window_height) {
  if (rect.width < 96 || rect.height < 18) return false;
  if (window_height >= 340 && rect.y < window_top + 88 && rect.y + rect.height < window_top + 148) return false;
  const std::string role = r.role(element);
  const auto subrole = r.read_string(element, "AXSubrole");
  if (subrole == "AXSecureTextField") return false;
  const auto editable = r.read_bool(element, "AXEditable");
  bool candidate = role == "AXTextField" || role == "AXTextArea" || editable == true;
  if (!candidate && role == "AXComboBox") candidate = is_editable_combobox_node(r, element);
  if (!candidate && subrole) candidate = subrole->find("Editable") != std::string::npos;
  if (!candidate && role == "AXGroup") candidate = r.is_ax_attr_settable(element);
  if (!candidate) {
    for (const auto& c : r.classes(element)) {
      const std::string lowered = support::ascii_lower(c);
      if (std::find(kComposerClasses.begin(), kComposerClasses.end(), lowered) != kComposerClasses.end()) {
        candidate = true;
        break;
      }
    }
  }
  if (!candidate) return false;
  return !has_terminal_dom_or_ancestor(r, element) && !is_inside_transient_overlay(r, element) &&
         !is_monaco_code_tab_editor(r, element);
}

bool is_monaco_code_tab_editor(const AxReader& r, const AxElement& element) {
  const auto element_classes = r.classes(element);
  bool marker = std::any_of(element_classes.begin(), element_classes.end(),
                            [](const std::string& c) { return is_monaco_class(support::ascii_lower(c), true); });
  std::vector<MonacoAncestor> recorded;
  AxElement current = element;
  for (int i = 0; i < 12; ++i) {
    current = r.read_element(current, "AXParent");
    if (!current) break;
    const std::string role = r.role(current);
    if (role == "AXWindow" || role == "AXApplication") break;
    MonacoAncestor a{r.classes(current), r.dom_identifier(current)};
    for (const auto& c : a.classes)
      if (is_monaco_class(support::ascii_lower(c), false)) marker = true;
    recorded.push_back(std::move(a));
    if (recorded.size() == 3 && !marker) return false;
  }
  if (!marker) return false;
  return !classify_monaco_ancestor_chain(element_classes, recorded);
}

bool has_terminal_dom_or_ancestor(const AxReader& r, const AxElement& element) {
  if (is_terminal_element(r, element)) return true;
  return any_ancestor(r, element, 6, {"AXApplication", "AXWindow"},
                      [&r](const AxElement& a, const std::string&) { return is_terminal_element(r, a); });
}

std::uint8_t probe_ax_caret_signal(const AxReader& r, const AxElement& element, bool focused) {
  if (r.present(element, "AXSelectedTextRange") || r.present(element, "AXInsertionPointLineNumber"))
    return focused ? 3 : 1;
  if (focused && read_ax_marked_ime_composing(r, element)) return 3;
  if (r.present(element, "AXValue")) return 1;
  if (r.present(element, "AXPlaceholderValue")) return 1;
  return 0;
}

bool read_ax_marked_ime_composing(const AxReader& r, const AxElement& element) {
  auto value = r.copy_attr(element, "AXMarkedTextRange");
  if (!value) return false;
  const auto* range = std::get_if<platform::AxRange>(&*value);
  return range && range->length > 0;
}

std::optional<std::string> read_editable_text_value(const AxReader& r, const AxElement& element) {
  auto own = ax_string_to_utf8_with_limit(r.copy_attr(element, "AXValue"), kEditableValueLimit);
  if (own && !own->empty()) return own;
  std::vector<std::pair<AxElement, int>> stack;
  auto push_children = [&](const AxElement& node, std::size_t cap, int depth) {
    auto children = r.read_elements(node, "AXChildren");
    const std::size_t n = std::min(children.size(), cap);
    for (std::size_t i = n; i-- > 0;) stack.emplace_back(children[i], depth);
  };
  push_children(element, 32, 1);
  std::vector<std::string> pieces;
  for (int taken = 0; taken < 48 && !stack.empty(); ++taken) {
    auto [node, depth] = std::move(stack.back());
    stack.pop_back();
    const std::string role = r.role(node);
    if (role == "AXStaticText") {
      auto text = ax_string_to_utf8_with_limit(r.copy_attr(node, "AXValue"), kStaticTextLimit);
      if (text && !text->empty()) pieces.push_back(std::move(*text));
    } else if (depth <= 3 && (role == "AXParagraph" || role == "AXTextArea" || role == "AXGroup")) {
      push_children(node, 24, depth + 1);
    }
  }
  if (pieces.empty()) return std::nullopt;
  std::string joined = pieces[0];
  for (std::size_t i = 1; i < pieces.size(); ++i) joined += "\n" + pieces[i];
  return joined;
}

void set_electron_ax_manual_flags(const AxReader& r, int pid) {
  if (!may_probe() || !r.trusted() || pid <= 0) return;
  AxElement app = r.application(pid, ax_timeout::kManualFlags);
  if (app) (void)r.set_true(app, "AXManualAccessibility");
}

}  // namespace kivo::window_perch
