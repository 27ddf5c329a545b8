/*
 * Builds the tray menu, routes its clicks and relabels it in place. build_tray leaves the item ids
 * in the shared tray_items, and the relabelling functions take that lock and do nothing while the
 * slot is empty. Later changes go through the menu platform by id, since the entries themselves
 * are handed over when the tray is created. Clicks are offered to the quick menu's handler first
 * and then matched against the tray's own ids.
 */
#include "app/tray/tray_menu.hpp"

#include "app/pet/companion_switch.hpp"
#include "app/tray/overlay_menu.hpp"
#include "app/pet/quick_menu.hpp"
#include "app/tray/tray_texts.hpp"
#include "app/windows/panel_visibility.hpp"
#include "app/windows/pet_docking.hpp"
#include "settings/preferences_file.hpp"

namespace kivo::lib {
namespace {

// Without a configuration directory a default summary stands in, so the menu can still be built.
companion_config::QuickOverlaySummary current_summary(AppHandle& app) {
  auto dir = user_settings::config_dir(app.platform());
  return dir.ok() ? companion_config::read_overlay_summary(dir->path()) : companion_config::QuickOverlaySummary{};
}

// The opposite of the switch; off when the activity cannot be read.
bool flipped_companion_switch(AppHandle& app) {
  // The guard ends with this function, so the switch call that takes the result starts without
  // this lock held here.
  auto activity = app.state().activity.lock();
  return activity.poisoned() ? false : !activity->companion_enabled();
}

// The exchange lets the first request win: a second quit returns before it can emit another
// farewell or start another thread.
void quit_with_farewell(AppHandle& app) {
  if (app.state().quitting.exchange(true)) return;
  (void)app.emit("kivo://pet-farewell", json::Value());
  // The pet page plays its farewell during the pause.
  platform::Process* process = &app.platform().process;
  // The closures copy these pointers and use them after this function has returned, so the
  // platform must outlive the pause.
  support::Clock* clock = &app.platform().clock();
  auto started = app.platform().scheduler.spawn_thread("kivo-quit", [process, clock] {
    clock->sleep_for(kFarewellPause);
    process->exit(0);
  });
  // The quitting flag is already set and a repeated quit would be ignored, so a failed thread
  // start still needs a way out: the exit is scheduled on the main thread.
  if (!started.ok())
    app.platform().scheduler.run_on_main_after(kFarewellPause, [process] { process->exit(0); });
}

// The new label is derived from the state read before the switch, without asking again. An
// unreadable state counts as off, so the click then tries to enable. If the switch fails, the
// label stays as it was.
void toggle_autostart(AppHandle& app) {
  auto& login = app.platform().login_item;
  const bool was_on = autostart_enabled(app);
  auto switched = was_on ? login.disable() : login.enable();
  if (!switched.ok()) return;
  const bool english = app.state().ui_locale_en.load();
  auto items = app.state().tray_items.lock();
  if (items.poisoned() || !*items) return;
  (void)app.platform().menus.set_item_text(menu_id::kAutostart, autostart_text(!was_on, english));
}

// A poisoned lock reads as on here, while flipped_companion_switch answers off. The two fit
// together: the label says on and a click asks for off.
bool companion_enabled(AppHandle& app) {
  auto activity = app.state().activity.lock();
  return activity.poisoned() ? true : activity->companion_enabled();
}

// A plain item whose text carries the state, so it is relabelled and has no check mark to set.
platform::MenuItem companion_entry(AppHandle& app, bool english) {
  return platform::MenuItem::item(std::string(menu_id::kToggleCompanion),
                                  std::string(companion_text(companion_enabled(app), english)));
}

platform::MenuItem autostart_entry(AppHandle& app, bool english) {
  return platform::MenuItem::item(std::string(menu_id::kAutostart),
                                  std::string(autostart_text(autostart_enabled(app), english)));
}

platform::MenuItem reset_entry(bool english) {
  return platform::MenuItem::item(std::string(menu_id::kResetPos), std::string(tray_text::kResetPos.in(english)));
}

platform::MenuItem quit_entry(bool english) {
  return platform::MenuItem::item(std::string(menu_id::kQuit), std::string(tray_text::kQuit.in(english)));
}

}  // namespace

// Uses the same entry builders as build_tray, so the ids match and clicks land in the same handler
// branches.
std::vector<platform::MenuItem> tray_only_entries(AppHandle& app, bool english) {
  return {companion_entry(app, english), autostart_entry(app, english), reset_entry(english), quit_entry(english)};
}

std::string panel_shortcut_label(AppHandle& app) {
  std::optional<platform::Accelerator> panel;
  {
    // The accelerator is copied out so that the lock is released before the label is composed.
    auto registered = app.state().registered_shortcuts.lock();
    if (!registered.poisoned()) panel = registered->panel;
  }
  return panel ? shortcut_label(*panel) : std::string(kUnregisteredShortcutLabel);
}

// The label is fetched before tray_items is locked, so the shortcut lock and this one are not held
// together here.
void relabel_panel_shortcut(AppHandle& app) {
  const std::string shortcut = panel_shortcut_label(app);
  const bool english = app.state().ui_locale_en.load();
  auto items = app.state().tray_items.lock();
  if (items.poisoned() || !*items) return;
  (void)app.platform().menus.set_item_text(menu_id::kToggleOpt, toggle_opt_text(english, shortcut));
  (void)app.platform().menus.set_tray_tooltip(tray_tooltip(shortcut));
}

bool autostart_enabled(AppHandle& app) {
  auto on = app.platform().login_item.is_enabled();
  return on.ok() && on.value();
}

support::Status<> build_tray(AppHandle& app, const platform::TrayIcon& icon) {
  using platform::MenuItem;
  const auto summary = current_summary(app);
  const bool muted = mute_active(summary, app.platform().clock().unix_ms_now());
  const std::string shortcut = panel_shortcut_label(app);

  std::vector<MenuItem> menu;
  menu.push_back(MenuItem::item(std::string(menu_id::kToggleOpt), toggle_opt_text(false, shortcut)));
  menu.push_back(companion_entry(app, false));
  for (auto& submenu : overlay_submenus(summary, muted, false)) menu.push_back(std::move(submenu));
  menu.push_back(MenuItem::item(std::string(menu_id::kCompanionSettings),
                                std::string(tray_text::kCompanionSettings.in(false))));
  menu.push_back(autostart_entry(app, false));
  menu.push_back(reset_entry(false));
  menu.push_back(quit_entry(false));

  TrayMenuItems items;
  // Must run before the menu is moved into create_tray. Top-level ids are all kept; among children
  // only check items count, which leaves out the separator.
  for (const auto& entry : menu) {
    items.relabelled_ids.push_back(entry.id);
    for (const auto& child : entry.children) {
      if (child.kind != MenuItem::Kind::Check) continue;
      items.relabelled_ids.push_back(child.id);
      items.checkable_ids.push_back(child.id);
    }
  }
  {
    auto stored = app.state().tray_items.lock();
    if (!stored.poisoned()) *stored = std::move(items);
  }
  // The handler and the ids are in place before the icon is created, so an early click is
  // answered. It holds app by reference, so app must outlive the menus.
  app.platform().menus.set_menu_event_handler([&app](const std::string& id) { handle_app_menu_event(app, id); });
  return app.platform().menus.create_tray(icon, tray_tooltip(shortcut), std::move(menu), true);
}

void handle_app_menu_event(AppHandle& app, const std::string& id) {
  if (handle_companion_quick_menu_action(app, id)) return;
  if (id == menu_id::kQuit) {
    quit_with_farewell(app);
  } else if (id == menu_id::kResetPos) {
    dock_pet_bottom_right(app, true);
  } else if (id == menu_id::kToggleOpt) {
    (void)toggle_optimizer_window_internal(app, std::nullopt);
  } else if (id == menu_id::kToggleCompanion) {
    (void)apply_companion_enabled_internal(app, flipped_companion_switch(app));
  } else if (id == menu_id::kAutostart) {
    toggle_autostart(app);
  }
}

// Rereads the summary on each call. The panel, companion, launch at login, reset and quit entries
// keep their text here.
void sync_tray_persona_and_tempo(AppHandle& app) {
  auto dir = user_settings::config_dir(app.platform());
  if (!dir.ok()) return;
  const auto summary = companion_config::read_overlay_summary(dir->path());
  const bool muted = mute_active(summary, app.platform().clock().unix_ms_now());
  const bool english = app.state().ui_locale_en.load();

  auto items = app.state().tray_items.lock();
  if (items.poisoned() || !*items) return;
  auto& menus = app.platform().menus;
  (void)menus.set_item_text(menu_id::kPersonaSubmenu, tray_text::kPersonaSubmenu.in(english));
  (void)menus.set_item_text(menu_id::kTempoSubmenu, tray_text::kTempoSubmenu.in(english));
  // The order of the tests matters: "tempo:mute1h" also starts with "tempo:" and would otherwise
  // be looked up as a mode named "mute1h".
  for (const auto& id : (*items)->checkable_ids) {
    const std::string_view sid = id;
    if (sid.starts_with(menu_id::kPersonaPrefix)) {
      const auto preset = sid.substr(menu_id::kPersonaPrefix.size());
      (void)menus.set_item_checked(sid, preset == summary.active_preset_id);
      // An id without a built-in title keeps the text it has; only its check mark is updated.
      if (auto title = persona_title(preset, english)) (void)menus.set_item_text(sid, *title);
    } else if (sid == menu_id::kMute) {
      (void)menus.set_item_checked(sid, muted);
      (void)menus.set_item_text(sid, mute_text(muted, english));
    } else if (sid.starts_with(menu_id::kTempoPrefix)) {
      const auto mode = sid.substr(menu_id::kTempoPrefix.size());
      (void)menus.set_item_checked(sid, mode == summary.tempo_mode);
      if (auto title = tempo_title(mode, english)) (void)menus.set_item_text(sid, *title);
    }
  }
  (void)menus.set_item_text(menu_id::kCompanionSettings, tray_text::kCompanionSettings.in(english));
}

}  // namespace kivo::lib
