/*
 * Converts keyboard shortcuts between text and a modifier mask with a key name. parse_accelerator
 * splits the text at plus signs, trims and lower-cases each part, and has modifier_of read every
 * part but the last, which key_of turns into the canonical key name. Accelerator::to_string writes
 * the modifiers in a fixed order, so parsing and printing normalises a shortcut: "shift+ctrl+a"
 * becomes "Control+Shift+A".
 */
#include <algorithm>
#include <cctype>

#include "platform/shortcuts.hpp"
#include "support/text.hpp"

namespace kivo::platform {
namespace {

constexpr auto lower = support::ascii_lower;
constexpr auto trim_ascii = support::trim_ascii_space;

// Expects a lower-case word. The combined command-or-control spellings map to Control here, while
// a plain "cmd" maps to Super.
std::optional<std::uint8_t> modifier_of(const std::string& word) {
  if (word == "alt" || word == "option") return kAlt;
  if (word == "ctrl" || word == "control") return kControl;
  if (word == "shift") return kShift;
  if (word == "cmd" || word == "command" || word == "super" || word == "meta") return kSuper;
  if (word == "cmdorctrl" || word == "commandorcontrol" || word == "cmdorcontrol" || word == "commandorctrl") return kControl;
  return std::nullopt;
}

std::optional<std::string> key_of(const std::string& word) {
  if (word.size() == 1) {
    char c = word[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if (c >= '0' && c <= '9') return word;
    // The plus sign is absent because it separates the parts; the key is spelled "plus" instead.
    static constexpr std::string_view punct = ",.-=;/'`[]\\";
    if (punct.find(c) != std::string_view::npos) return word;
  }
  // A lone "f" was already taken as a letter above. No entry in the name table has this form, so
  // refusing a bad number here hides no other key.
  if (word.size() >= 2 && word.size() <= 3 && word[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
      n = n * 10 + (word[i] - '0');
    }
    // "f05" is read as 5 and becomes "F5"; "f0" and "f25" are refused.
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  // Several spellings share one canonical name, such as "return" and "enter", so equal shortcuts
  // get equal key text.
  static const std::pair<std::string_view, std::string_view> names[] = {
      {"space", "Space"},   {"enter", "Enter"},       {"return", "Enter"},   {"tab", "Tab"},
      {"escape", "Escape"}, {"esc", "Escape"},        {"backspace", "Backspace"}, {"delete", "Delete"},
      {"up", "Up"},         {"down", "Down"},         {"left", "Left"},      {"right", "Right"},
      {"arrowup", "Up"},    {"arrowdown", "Down"},    {"arrowleft", "Left"}, {"arrowright", "Right"},
      {"home", "Home"},     {"end", "End"},           {"pageup", "PageUp"},  {"pagedown", "PageDown"},
      {"insert", "Insert"}, {"plus", "Plus"},
  };
  for (const auto& [from, to] : names)
    if (word == from) return std::string(to);
  return std::nullopt;
}

}  // namespace

std::string Accelerator::to_string() const {
  std::string s;
  auto add = [&](std::uint8_t bit, const char* name) {
    if (modifiers & bit) s += std::string(name) + "+";
  };
  // Each name written here is one that modifier_of accepts once lower-cased, so the printed text
  // can be parsed again. Keep the two in step when renaming a modifier.
  add(kSuper, "Super");
  add(kControl, "Control");
  add(kAlt, "Alt");
  add(kShift, "Shift");
  return s + key;
}

support::Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator acc;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    // Without a further plus sign the length is npos, which takes the rest of the text. Trimming
    // each part lets "Ctrl + A" through.
    parts.emplace_back(trim_ascii(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string word = lower(parts[i]);
    // Empty text yields one empty part and fails here, as do "ctrl+" and "ctrl++".
    if (word.empty()) return support::fail("empty part in shortcut \"" + std::string(text) + "\"");
    const bool last = i + 1 == parts.size();
    if (!last) {
      auto m = modifier_of(word);
      if (!m) return support::fail("unknown modifier \"" + parts[i] + "\" in shortcut \"" + std::string(text) + "\"");
      // A repeated modifier sets the same bit again, so "ctrl+ctrl+a" equals "ctrl+a".
      acc.modifiers |= *m;
      continue;
    }
    // Checked before key_of so that "ctrl+shift" reports a missing key instead of an unknown one.
    // A key with no modifier, such as "f5", is accepted.
    if (modifier_of(word)) return support::fail("shortcut \"" + std::string(text) + "\" has no key");
    auto k = key_of(word);
    if (!k) return support::fail("unknown key \"" + parts[i] + "\" in shortcut \"" + std::string(text) + "\"");
    acc.key = *k;
  }
  return acc;
}

}  // namespace kivo::platform
