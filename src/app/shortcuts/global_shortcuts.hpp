#pragma once
// The panel and magic global shortcuts: keeping both registrations consistent with each other and
// with the stored preferences, the handler of every press, and the status the settings rows show.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/app_handle.hpp"
#include "platform/shortcuts.hpp"
#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::lib {

inline constexpr std::string_view kFallbackPanelShortcut = "Alt+S";

struct ShortcutStatus {
  std::string shortcut;
  bool registered = false;
  std::optional<std::string> error;
  bool operator==(const ShortcutStatus&) const = default;
};

json::Value to_json(const ShortcutStatus& status);

using ShortcutOutcome = support::Result<ShortcutStatus>;

// Parses and checks both texts before anything is unregistered; a shortcut that cannot be
// applied leaves the one registered before it in force (and its recorded text and error as they
// were). Returns the panel outcome, then the magic outcome.
std::pair<ShortcutOutcome, ShortcutOutcome> sync_global_shortcuts(AppHandle& app, std::string_view panel,
                                                                  std::string_view magic, bool magic_enabled);

// The panel shortcut with the stored magic shortcut.
ShortcutOutcome apply_global_shortcut(AppHandle& app, std::string_view panel);

// At start: "Alt+Space", else "Alt+S", with the stored magic shortcut.
void register_shortcuts_at_setup(AppHandle& app);

// Installs handle_global_shortcut as the facility's handler.
void attach_global_shortcut_handler(AppHandle& app);

// A press of the registered magic shortcut starts the magic optimizer; every other press toggles
// the panel; releases do nothing.
void handle_global_shortcut(AppHandle& app, const platform::Accelerator& fired, platform::ShortcutState event);

ShortcutStatus global_shortcut_status(AppHandle& app);
ShortcutStatus magic_shortcut_status(AppHandle& app);
support::Result<ShortcutStatus> update_global_shortcut(AppHandle& app, std::string_view shortcut);
// Registers, then stores magicOptimize.shortcut; a save that fails puts the previous shortcut back.
support::Result<ShortcutStatus> update_magic_shortcut(AppHandle& app, std::string_view shortcut);

}  // namespace kivo::lib
