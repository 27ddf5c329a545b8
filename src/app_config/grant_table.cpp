// The capabilities compiled into the program. The first covers everything the pages may call;
// the second repeats the event commands and the window queries, which therefore carry two
// identical entries (harmless: a key granted twice behaves as granted once).
#include <array>
#include <string_view>

#include "app_config/grant.hpp"

namespace kivo::app_config {
namespace {

using namespace std::string_view_literals;

// The sv suffix is needed here and in the lists below: it makes std::array deduce string_view as
// its element type, whereas plain literals would deduce const char* and concat could not accept
// them. Both capabilities use this one list, so a label added here receives both command sets.
constexpr std::array kWindows{"main"sv, "optimizer"sv, "pet"sv};

// Kept as a list of its own because it is joined into both command sets. A command added here
// therefore reaches the pages through each capability, and removing one withdraws it from both.
constexpr std::array kEventCommands{
    "plugin:event|emit"sv, "plugin:event|emit_to"sv, "plugin:event|listen"sv, "plugin:event|unlisten"sv,
};

// Joined twice as well, with 28 names. Its name is looser than its contents:
// internal_toggle_maximize sits among the queries, so it too is granted by both capabilities. A
// window command meant for the first capability alone belongs in kWindowActions instead.
constexpr std::array kWindowQueries{
    "plugin:window|activity_name"sv,     "plugin:window|available_monitors"sv,
    "plugin:window|current_monitor"sv,   "plugin:window|cursor_position"sv,
    "plugin:window|get_all_windows"sv,   "plugin:window|inner_position"sv,
    "plugin:window|inner_size"sv,        "plugin:window|internal_toggle_maximize"sv,
    "plugin:window|is_always_on_top"sv,  "plugin:window|is_closable"sv,
    "plugin:window|is_decorated"sv,      "plugin:window|is_enabled"sv,
    "plugin:window|is_focused"sv,        "plugin:window|is_fullscreen"sv,
    "plugin:window|is_maximizable"sv,    "plugin:window|is_maximized"sv,
    "plugin:window|is_minimizable"sv,    "plugin:window|is_minimized"sv,
    "plugin:window|is_resizable"sv,      "plugin:window|is_visible"sv,
    "plugin:window|monitor_from_point"sv, "plugin:window|outer_position"sv,
    "plugin:window|outer_size"sv,        "plugin:window|primary_monitor"sv,
    "plugin:window|scale_factor"sv,      "plugin:window|scene_identifier"sv,
    "plugin:window|theme"sv,             "plugin:window|title"sv,
};

// Besides plain queries this holds the pair register_listener and remove_listener. Like the
// remaining lists, it enters kDefaultCommands only.
constexpr std::array kAppQueries{
    "plugin:app|bundle_type"sv, "plugin:app|identifier"sv, "plugin:app|name"sv,
    "plugin:app|register_listener"sv, "plugin:app|remove_listener"sv,
    "plugin:app|shell_version"sv, "plugin:app|supports_multiple_windows"sv, "plugin:app|version"sv,
};

constexpr std::array kShortcutCommands{
    "plugin:global-shortcut|is_registered"sv, "plugin:global-shortcut|register"sv,
    "plugin:global-shortcut|unregister"sv, "plugin:global-shortcut|unregister_all"sv,
};

constexpr std::array kImageCommands{
    "plugin:image|from_bytes"sv, "plugin:image|from_path"sv, "plugin:image|new"sv,
    "plugin:image|rgba"sv, "plugin:image|size"sv,
};

// The is_enabled here and the one in kWindowQueries are different grants, because the plugin
// prefix is part of each string.
constexpr std::array kMenuCommands{
    "plugin:menu|append"sv, "plugin:menu|create_default"sv, "plugin:menu|get"sv,
    "plugin:menu|insert"sv, "plugin:menu|is_checked"sv, "plugin:menu|is_enabled"sv,
    "plugin:menu|items"sv, "plugin:menu|new"sv, "plugin:menu|popup"sv, "plugin:menu|prepend"sv,
    "plugin:menu|remove"sv, "plugin:menu|remove_at"sv, "plugin:menu|set_accelerator"sv,
    "plugin:menu|set_as_app_menu"sv, "plugin:menu|set_as_help_menu_for_nsapp"sv,
    "plugin:menu|set_as_window_menu"sv, "plugin:menu|set_as_windows_menu_for_nsapp"sv,
    "plugin:menu|set_checked"sv, "plugin:menu|set_enabled"sv, "plugin:menu|set_icon"sv,
    "plugin:menu|set_text"sv, "plugin:menu|text"sv,
};

constexpr std::array kPathCommands{
    "plugin:path|basename"sv, "plugin:path|dirname"sv, "plugin:path|extname"sv,
    "plugin:path|is_absolute"sv, "plugin:path|join"sv, "plugin:path|normalize"sv,
    "plugin:path|resolve"sv, "plugin:path|resolve_directory"sv, "plugin:path|resolve_external_bin"sv,
};

constexpr std::array kResourceCommands{"plugin:resources|close"sv};

constexpr std::array kTrayCommands{
    "plugin:tray|get_by_id"sv, "plugin:tray|new"sv, "plugin:tray|remove_by_id"sv,
    "plugin:tray|set_icon"sv, "plugin:tray|set_icon_as_template"sv, "plugin:tray|set_icon_templated"sv,
    "plugin:tray|set_icon_with_as_template"sv, "plugin:tray|set_menu"sv,
    "plugin:tray|set_native_icon"sv, "plugin:tray|set_show_menu_on_left_click"sv,
    "plugin:tray|set_show_menu_on_right_click"sv, "plugin:tray|set_temp_dir_path"sv,
    "plugin:tray|set_title"sv, "plugin:tray|set_tooltip"sv, "plugin:tray|set_visible"sv,
    "plugin:tray|show_menu"sv,
};

// Web-view queries and the developer tools switch only.
constexpr std::array kWebviewCommands{
    "plugin:webview|get_all_webviews"sv, "plugin:webview|internal_toggle_devtools"sv,
    "plugin:webview|webview_position"sv, "plugin:webview|webview_size"sv,
};

// Moving, showing, hiding, closing, focus, click-through and workspaces; no resizing or restyling.
constexpr std::array kWindowActions{
    "plugin:window|close"sv, "plugin:window|hide"sv, "plugin:window|set_focus"sv,
    "plugin:window|set_ignore_cursor_events"sv, "plugin:window|set_position"sv,
    "plugin:window|set_visible_on_all_workspaces"sv, "plugin:window|show"sv,
    "plugin:window|start_dragging"sv, "plugin:window|start_resize_dragging"sv,
};

// Joins string_view arrays of differing lengths into one array, in argument order and without
// dropping duplicates. The lengths are deduced from the arguments, so adding a name to a list
// needs no count changed elsewhere.
template <std::size_t... N>
constexpr auto concat(const std::array<std::string_view, N>&... parts) {
  // The fold adds the lengths at compile time: for kRepeatedCommands that is 4 + 28 = 32 slots,
  // exactly as many as the loops below fill.
  std::array<std::string_view, (N + ...)> out{};
  // One index runs through all parts. The lambda captures it by reference and the comma fold runs
  // left to right, so in kRepeatedCommands the event commands take slots 0 to 3 and the window
  // queries start at 4.
  std::size_t i = 0;
  ((void)[&] { for (auto s : parts) out[i++] = s; }(), ...);
  return out;
}

// A list takes effect only by being named in this call; one that is declared but not passed here
// grants nothing. The eleven lists give 110 entries.
constexpr auto kDefaultCommands =
    concat(kAppQueries, kEventCommands, kShortcutCommands, kImageCommands, kMenuCommands, kPathCommands,
           kResourceCommands, kTrayCommands, kWebviewCommands, kWindowQueries, kWindowActions);
// Built from the same two arrays as above, so the repeated entries cannot drift from the first set
// in spelling.
constexpr auto kRepeatedCommands = concat(kEventCommands, kWindowQueries);

// The two command arrays have different types, with 110 and 32 elements, yet both initialise the
// same Capability type. They and kWindows are namespace-scope constants, so their storage lasts
// for the whole program.
const std::array<Capability, 2> kCapabilities{
    Capability{kWindows, kDefaultCommands},
    Capability{kWindows, kRepeatedCommands},
};

}  // namespace

// The span points at the static table and owns nothing; callers may keep it without copying.
std::span<const Capability> builtin_capabilities() { return kCapabilities; }

}  // namespace kivo::app_config
