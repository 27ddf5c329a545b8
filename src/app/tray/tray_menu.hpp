#pragma once
// The tray: its construction at setup, the one handler of every menu event (tray and quick menu
// share item ids), and the refresh of the persona, tempo and mute entries from the overlay.
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "platform/tray.hpp"
#include "support/result.hpp"

namespace kivo::lib {

inline constexpr std::chrono::milliseconds kFarewellPause{340};

// Builds the eight entries in Chinese (naming the panel shortcut in force), stores their ids in tray_items, installs the menu-event
// handler and creates the tray icon. A failure of the menus fails setup.
support::Status<> build_tray(AppHandle& app, const platform::TrayIcon& icon = {});

void handle_app_menu_event(AppHandle& app, const std::string& id);

// The tray's entries that the pet's quick menu lacks (companion switch, launch at login, window
// positions, quit), with their current state, for a desktop that shows no tray.
std::vector<platform::MenuItem> tray_only_entries(AppHandle& app, bool english);

// Never fails: nothing happens without a configuration directory or a built tray.
void sync_tray_persona_and_tempo(AppHandle& app);

// The panel shortcut in force as this desktop names it (the default's name while none is).
std::string panel_shortcut_label(AppHandle& app);

// Renames the shortcut in the panel entry and the tooltip; nothing before the tray is built.
void relabel_panel_shortcut(AppHandle& app);

// Whether launch at login is on; an error counts as off.
bool autostart_enabled(AppHandle& app);

}  // namespace kivo::lib
