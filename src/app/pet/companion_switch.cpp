/*
 * Switches the companion on or off across the activity, the audio engine, the stored file and the
 * tray, and relabels the tray when the locale changes. A switch holds companion_io_lock from start
 * to end, so two of them cannot mix their steps. The activity and tray locks are taken one after
 * the other in short scopes, never nested here.
 */
#include "app/pet/companion_switch.hpp"

#include "app/tray/tray_menu.hpp"
#include "app/tray/tray_texts.hpp"
#include "audio/audio_command.hpp"
#include "settings/companion_files.hpp"
#include "settings/preferences_file.hpp"

namespace kivo::lib {
namespace {

const std::string kPoisoned(support::kPoisonedLockText);

void show_companion_state(AppHandle& app, bool on) {
  {
    const bool english = app.state().ui_locale_en.load();
    auto items = app.state().tray_items.lock();
    if (!items.poisoned() && *items)
      (void)app.platform().menus.set_item_text(menu_id::kToggleCompanion, companion_text(on, english));
  }
  (void)app.emit(kCompanionEnabledChanged, json::Value(on));
}

// The order depends on the direction. Off reaches the activity and the audio before the file, so a
// failed write still leaves the companion stopped; on changes them only after the file is written,
// so a failed write changes nothing.
support::Result<bool> store_and_apply(AppHandle& app, bool enabled) {
  SharedAppState& state = app.state();
  if (!enabled) {
    {
      auto activity = state.activity.lock();
      if (activity.poisoned()) return support::fail(kPoisoned);
      activity->set_preference(false);
    }
    (void)state.audio_tx.send(audio_engine::SetCompanionActive{false});
  }
  auto dir = user_settings::config_dir(app.platform());
  if (!dir.ok()) return support::fail(dir.error());
  auto written = companion_config::publish(dir->path() / companion_config::kEnabledFile, enabled ? "true" : "false", true);
  if (!written.ok()) return support::fail(written.error().message);
  bool effective;
  {
    auto activity = state.activity.lock();
    if (activity.poisoned()) return support::fail(kPoisoned);
    activity->set_preference(enabled);
    // Read back under the same lock, because the effective state is the activity's answer and may
    // differ from the value asked for.
    effective = activity->companion_enabled();
  }
  (void)state.audio_tx.send(audio_engine::SetCompanionActive{effective});
  return effective;
}

}  // namespace

support::Result<bool> apply_companion_enabled_internal(AppHandle& app, bool enabled) {
  SharedAppState& state = app.state();
  auto io = state.companion_io_lock.lock();
  if (io.poisoned()) return support::fail(kPoisoned);
  auto applied = store_and_apply(app, enabled);
  if (applied.ok()) {
    show_companion_state(app, applied.value());
    return applied;
  }
  // A switch-off that could not be stored has still stopped the companion for this run: the tray
  // and the pages must not go on showing it as on.
  if (!enabled) {
    // Stays empty when the activity cannot be read; the tray and pages are then left as they are,
    // since there is no known state to show.
    std::optional<bool> now_on;
    {
      auto activity = state.activity.lock();
      if (!activity.poisoned()) now_on = activity->companion_enabled();
    }
    if (now_on) show_companion_state(app, *now_on);
  }
  return applied;
}

void set_app_locale(AppHandle& app, std::string_view locale) {
  SharedAppState& state = app.state();
  const bool english = locale == "en";
  state.ui_locale_en.store(english);
  // Shown as on if the activity's lock is poisoned.
  bool companion = true;
  {
    auto activity = state.activity.lock();
    if (!activity.poisoned()) companion = activity->companion_enabled();
  }
  // This and the shortcut label are fetched before the tray lock is taken, which then covers only
  // the relabelling.
  const bool autostart = autostart_enabled(app);
  const std::string shortcut = panel_shortcut_label(app);
  {
    auto items = state.tray_items.lock();
    if (!items.poisoned() && *items) {
      auto& menus = app.platform().menus;
      (void)menus.set_item_text(menu_id::kToggleOpt, toggle_opt_text(english, shortcut));
      (void)menus.set_item_text(menu_id::kToggleCompanion, companion_text(companion, english));
      (void)menus.set_item_text(menu_id::kAutostart, autostart_text(autostart, english));
      (void)menus.set_item_text(menu_id::kResetPos, tray_text::kResetPos.in(english));
      (void)menus.set_item_text(menu_id::kQuit, tray_text::kQuit.in(english));
    }
  }
  sync_tray_persona_and_tempo(app);
}

}  // namespace kivo::lib
