#pragma once
// The permission grant of the shell's built-in page commands ("plugin:<facility>|<command>"),
// fixed at build time, and the check the page bridge runs before such a command.
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::app_config {

// Where a page call comes from: one of the program's own pages (served from the asset table
// under the application's scheme, or the token-bearing host in headless) or anything else.
enum class OriginKind { local, remote };

// A window-name pattern: letters, digits, '_', '-', and '*' for any run of characters.
class WindowPattern {
 public:
  static std::optional<WindowPattern> parse(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  explicit WindowPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct GrantEntry {
  OriginKind origin = OriginKind::local;
  std::vector<WindowPattern> windows;
};

// One capability as written in the source: the windows it covers and the keys it allows.
struct Capability {
  std::span<const std::string_view> windows;
  std::span<const std::string_view> commands;
};

class ShellCommandGrant {
 public:
  using Map = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

  // Merges capabilities; a key named by several gets one entry per capability.
  // Throws ConfigError when a window pattern does not parse.
  static ShellCommandGrant build(std::span<const Capability> capabilities);

  const Map& entries() const { return map_; }
  std::size_t key_count() const { return map_.size(); }
  std::size_t entry_count() const;
  bool allows(std::string_view window_label, std::string_view command, OriginKind origin) const;

 private:
  Map map_;
};

// The program's compiled-in capabilities and the grant built from them (built once).
std::span<const Capability> builtin_capabilities();
const ShellCommandGrant& builtin_grant();

// True for the shell's built-in command keys; the program's own commands are not in the grant.
bool is_builtin_command_key(std::string_view command);

// "Command {} not allowed by ACL"
std::string acl_rejection(std::string_view command);

// nullopt when the built-in command may run; otherwise the rejection text.
std::optional<std::string> check_builtin_command(const ShellCommandGrant& grant,
                                                 std::string_view window_label,
                                                 std::string_view command,
                                                 OriginKind origin = OriginKind::local);
std::optional<std::string> check_builtin_command(std::string_view window_label,
                                                 std::string_view command,
                                                 OriginKind origin = OriginKind::local);

// Any page call: built-in keys go through the grant; the program's own commands pass from the
// program's own pages only (nothing from a foreign origin reaches the dispatcher).
std::optional<std::string> check_page_call(std::string_view window_label, std::string_view command,
                                           OriginKind origin);

}  // namespace kivo::app_config
