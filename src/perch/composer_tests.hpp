#pragma once
// What a single element is: a text-entry element ("composer"), a code tab of a Monaco editor, a
// terminal view inside a page; plus the caret signal, the input-method composition flag, the
// editable text reader and the switch that asks Chromium-based applications for their tree.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "perch/ax_reader.hpp"

namespace kivo::window_perch {

inline constexpr std::size_t kEditableValueLimit = 32768;
inline constexpr std::size_t kStaticTextLimit = 16384;

struct MonacoAncestor {
  std::vector<std::string> classes;
  std::optional<std::string> identifier;
};

// True for a Monaco instance serving as a chat or agent input, false for a code-editor tab.
bool classify_monaco_ancestor_chain(const std::vector<std::string>& element_classes,
                                    const std::vector<MonacoAncestor>& ancestors_nearest_first);

bool is_editable_composer_node(const AxReader& r, const AxElement& element, const Rect& rect, double window_top,
                               double window_height);
bool is_monaco_code_tab_editor(const AxReader& r, const AxElement& element);
bool has_terminal_dom_or_ancestor(const AxReader& r, const AxElement& element);
// 0 no sign of text entry, 1 a caret, value or placeholder, 3 a caret or composition with focus.
std::uint8_t probe_ax_caret_signal(const AxReader& r, const AxElement& element, bool focused);
bool read_ax_marked_ime_composing(const AxReader& r, const AxElement& element);
std::optional<std::string> read_editable_text_value(const AxReader& r, const AxElement& element);
// Asks a Chromium-based application to build its tree. Only the manual-accessibility switch: the
// enhanced-interface one makes other applications' windows misbehave.
void set_electron_ax_manual_flags(const AxReader& r, int pid);

}  // namespace kivo::window_perch
