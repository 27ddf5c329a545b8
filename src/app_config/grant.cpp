/*
 * Decides whether a page may run a command. Capabilities are compiled into a map from command key
 * to entries, and a call passes when an entry agrees on origin and one of its patterns matches the
 * window label. Page calls split on the "plugin:" prefix: built-in keys consult the grant, others
 * are judged by origin alone. Refusals come back as text and permission as nullopt.
 */
#include "app_config/grant.hpp"

#include "app_config/config_error.hpp"

namespace kivo::app_config {
namespace {

bool valid_pattern_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '*';
}

// Glob match where '*' stands for any run of characters; iterative, no recursion.
bool glob_match(std::string_view pattern, std::string_view text) {
  // `star` is the last '*' seen and `mark` the text position where its run currently ends. On a
  // mismatch the run grows by one character and matching resumes after the star. With "a*c" and
  // "abcc", the run grows to "b", then to "bc", and the last 'c' completes the match.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may stand for nothing; other leftover pattern characters mean the text was too
  // short.
  return p == pattern.size();
}

}  // namespace

std::optional<WindowPattern> WindowPattern::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!valid_pattern_char(c)) return std::nullopt;
  }
  return WindowPattern(std::string(text));
}

bool WindowPattern::matches(std::string_view label) const { return glob_match(text_, label); }

// Entries keep their default local origin, so a grant built here allows nothing to remote callers.
// A capability without windows still adds its keys, but they match no label.
ShellCommandGrant ShellCommandGrant::build(std::span<const Capability> capabilities) {
  ShellCommandGrant grant;
  for (const Capability& cap : capabilities) {
    GrantEntry entry;
    for (std::string_view w : cap.windows) {
      auto pattern = WindowPattern::parse(w);
      if (!pattern) throw ConfigError("invalid window pattern `" + std::string(w) + "` in the permission grant");
      entry.windows.push_back(*pattern);
    }
    for (std::string_view command : cap.commands) {
      grant.map_[std::string(command)].push_back(entry);
    }
  }
  return grant;
}

std::size_t ShellCommandGrant::entry_count() const {
  std::size_t n = 0;
  for (const auto& [key, entries] : map_) n += entries.size();
  return n;
}

bool ShellCommandGrant::allows(std::string_view window_label, std::string_view command,
                               OriginKind origin) const {
  // Command keys are compared exactly; '*' has a meaning in window patterns only. The map's
  // transparent comparison allows the search without building a string.
  auto it = map_.find(command);
  if (it == map_.end()) return false;
  for (const GrantEntry& entry : it->second) {
    // Entries are alternatives: one that fails on origin or label does not stop a later one from
    // allowing the call.
    if (entry.origin != origin) continue;
    for (const WindowPattern& pattern : entry.windows) {
      if (pattern.matches(window_label)) return true;
    }
  }
  return false;
}

const ShellCommandGrant& builtin_grant() {
  static const ShellCommandGrant grant = ShellCommandGrant::build(builtin_capabilities());
  return grant;
}

bool is_builtin_command_key(std::string_view command) { return command.starts_with("plugin:"); }

std::string acl_rejection(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::optional<std::string> check_builtin_command(const ShellCommandGrant& grant,
                                                 std::string_view window_label,
                                                 std::string_view command, OriginKind origin) {
  if (grant.allows(window_label, command, origin)) return std::nullopt;
  return acl_rejection(command);
}

std::optional<std::string> check_builtin_command(std::string_view window_label,
                                                 std::string_view command, OriginKind origin) {
  return check_builtin_command(builtin_grant(), window_label, command, origin);
}

std::optional<std::string> check_page_call(std::string_view window_label, std::string_view command,
                                           OriginKind origin) {
  // The prefix test comes first, so an unknown "plugin:" key is refused even from a local page
  // instead of passing as one of the program's own commands.
  if (is_builtin_command_key(command)) return check_builtin_command(window_label, command, origin);
  if (origin != OriginKind::local) return acl_rejection(command);
  return std::nullopt;
}

}  // namespace kivo::app_config
