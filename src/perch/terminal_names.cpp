#include "perch/terminal_names.hpp"

#include <algorithm>
#include <array>

#include "perch/word_lists.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::window_perch {
namespace {

// Words of terminal names (as shown, any case): macOS and Windows terminals, the Linux ones whose
// names are distinctive enough to find inside a longer name, and the Chinese word.
constexpr auto kTerminalWords = std::to_array<std::string_view>({
    "terminal", "windowsterminal", "powershell", "pwsh",      "cmd",        "conhost",   "mintty",    "wsl",
    "cmder",    "xshell",          "mobaxterm",  "putty",     "iterm",      "warp",      "alacritty", "kitty",
    "wezterm",  "hyper",           "ghostty",    "tabby",     "termius",    "royal tsx", "终端",      "konsole",
    "ptyxis",   "tilix",           "terminator", "guake",     "xterm",      "kgx",       "yakuake",   "terminology",
    "rxvt",     "roxterm",         "mlterm",     "extraterm", "electerm",   "windterm",  "termite",   "cool-retro-term",
    "cool retro term", "domterm",  "macterm",    "securecrt", "termux",     "zutty",     "waveterm",  "terminus",
    "終端",     "端末"});

// Terminals by their whole name, executable, WM_CLASS or application id (lower case): names too
// short or too common to look for inside other names ("Console" alone is also the name of a log
// viewer, "Wave" and "Rio" of other programs). An id's last dotted part counts too
// ("org.wezfurlong.wezterm-gui", "com.raggesilver.BlackBox").
constexpr auto kTerminalIds = std::to_array<std::string_view>({
    "foot",    "footclient", "gnome-terminal-", "org.gnome.console", "xfce4-terminal", "wezterm-gui", "uxterm",
    "urxvt",   "st",         "st-256color",     "stterm",            "tilda",          "sakura",      "contour",
    "rio",     "wave",       "kermit",          "eterm",             "aterm",          "termit",      "tym",
    "havoc",   "wayst",      "zoc",             "blackbox",          "black box",      "cathode",     "xquartz"});

// Whole words (digits at the end dropped) that terminals and shells are named with: any word
// starting or ending with "term" ("WindTerm", "Termux", "cool-retro-term"), and these.
constexpr auto kTerminalLikeWords =
    std::to_array<std::string_view>({"console", "shell", "tty", "pty", "vte", "tmux", "ssh", "bash", "zsh"});

std::string_view last_dotted_part(std::string_view lowered) {
  const std::size_t dot = lowered.rfind('.');
  return dot == std::string_view::npos ? lowered : lowered.substr(dot + 1);
}

bool is_terminal_id(std::string_view id) {
  const std::string lowered = support::ascii_lower(support::trim_white_space(id));
  if (lowered.empty()) return false;
  return equals_any(lowered, kTerminalIds) || equals_any(last_dotted_part(lowered), kTerminalIds) ||
         contains_any(lowered, kTerminalWords);
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool terminal_like_word(std::string_view word) {
  while (!word.empty() && word.back() >= '0' && word.back() <= '9') word.remove_suffix(1);
  if (word.starts_with("term") || word.ends_with("term")) return true;
  return equals_any(word, kTerminalLikeWords);
}

bool has_terminal_like_word(std::string_view text) {
  const std::string lowered = support::ascii_lower(text);
  for (std::size_t i = 0; i < lowered.size();) {
    if (!ascii_alnum(lowered[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < lowered.size() && ascii_alnum(lowered[i])) ++i;
    if (terminal_like_word(std::string_view(lowered).substr(start, i - start))) return true;
  }
  return false;
}

}  // namespace

bool is_terminal_application(std::string_view name, const std::vector<std::string>& ids) {
  const std::string lowered = support::lower_case(support::trim_white_space(name));
  if (!lowered.empty() && (contains_any(lowered, kTerminalWords) || equals_any(lowered, kTerminalIds))) return true;
  return std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return is_terminal_id(id); });
}

bool may_be_terminal_application(std::string_view name, const std::vector<std::string>& ids) {
  if (is_terminal_application(name, ids)) return true;
  const bool unknown = support::trim_white_space(name).empty() &&
                       std::all_of(ids.begin(), ids.end(),
                                   [](const std::string& id) { return support::trim_white_space(id).empty(); });
  return unknown || has_terminal_like_word(name) ||
         std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return has_terminal_like_word(id); });
}

}  // namespace kivo::window_perch
