/*
 * Combines the known facts about each window into one hidden-or-shown answer and builds the script
 * text that passes it to a page. The per-window setters go through update(), which compares the
 * answer before and after the change; the screen lock does the same over all known windows.
 * Nothing here takes a lock, so callers must not change one object from several threads at once.
 */
#include "platform/page_visibility.hpp"

#include "platform/page_scripts.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform {
namespace {

std::string js_string(std::string_view text) {
  std::string quoted;
  json::append_quoted(quoted, text);
  return quoted;
}

}  // namespace

template <class Change>
void PageVisibility::update(std::string_view label, Change change) {
  auto it = sights_.find(label);
  // A new label starts unmapped, thus hidden: with the screen unlocked, a first set_mapped(true)
  // reports false to the sink, while a first set_iconified(true) reports nothing.
  if (it == sights_.end()) it = sights_.emplace(std::string(label), Sight{}).first;
  const bool before = hidden_with(it->second, locked_);
  change(it->second);
  const bool after = hidden_with(it->second, locked_);
  if (before != after && sink_) sink_(it->first, after);
}

void PageVisibility::set_mapped(std::string_view label, bool mapped) {
  update(label, [&](Sight& s) {
    s.mapped = mapped;
    // A window mapped again is told its visibility afresh; until then it counts as uncovered.
    if (!mapped) s.obscured = false;
  });
}

void PageVisibility::set_iconified(std::string_view label, bool iconified) {
  update(label, [&](Sight& s) { s.iconified = iconified; });
}

void PageVisibility::set_fully_obscured(std::string_view label, bool obscured) {
  update(label, [&](Sight& s) { s.obscured = obscured; });
}

void PageVisibility::set_screen_locked(bool locked) {
  if (locked == locked_) return;
  std::map<std::string, bool, std::less<>> before;
  // The old answers must be taken before locked_ changes. A minimised window is hidden both times,
  // so its page hears nothing.
  for (const auto& [label, sight] : sights_) before[label] = hidden_with(sight, locked_);
  locked_ = locked;
  for (const auto& [label, sight] : sights_)
    if (before[label] != hidden_with(sight, locked_) && sink_) sink_(label, hidden_with(sight, locked_));
}

bool PageVisibility::hidden(std::string_view label) const {
  auto it = sights_.find(label);
  return hidden_with(it == sights_.end() ? Sight{} : it->second, locked_);
}

std::string host_visibility_script(std::string_view function_name) {
  std::string js(page_scripts::kPageVisibility);
  support::replace_all(js, "__VISIBILITY__", js_string(function_name));
  return js;
}

std::string host_visibility_call(std::string_view function_name, bool hidden) {
  const std::string fn = "window[" + js_string(function_name) + "]";
  // For a function named f and hidden true this gives window["f"] && window["f"](true); which does
  // nothing where the page has not defined f.
  return fn + " && " + fn + "(" + (hidden ? "true" : "false") + ");";
}

}  // namespace kivo::platform
