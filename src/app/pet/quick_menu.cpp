/*
 * Builds the pet's context menu from the saved companion overlay and carries out the companion
 * choices made in it. A chosen id is parsed into a QuickChange, written to the overlay in the
 * configuration folder, and then announced: the tray is synchronised, a cue is played and two
 * events go to the pages. The menu is built afresh from the overlay at each popup, so there is no
 * menu state to keep in step here.
 */
#include "app/pet/quick_menu.hpp"

#include "app/tray/overlay_menu.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/tray/tray_texts.hpp"
#include "app/windows/panel_visibility.hpp"
#include "audio/audio_command.hpp"
#include "settings/companion_commands.hpp"
#include "settings/companion_overlay.hpp"
#include "settings/preferences_file.hpp"

namespace kivo::lib {
namespace {

namespace cc = companion_config;

struct QuickChange {
  std::optional<std::string> preset;
  std::optional<std::string> tempo;
  bool toggle_mute = false;
};

// What follows the prefix is taken unchecked as the preset or tempo name, and may be empty. At
// most one field of the result is set, which bubble_text relies on when it picks its text.
std::optional<QuickChange> quick_change_for(std::string_view id) {
  if (id.starts_with(menu_id::kPersonaPrefix)) return QuickChange{std::string(id.substr(menu_id::kPersonaPrefix.size())), {}, false};
  if (id == menu_id::kMute) return QuickChange{{}, {}, true};
  if (id.starts_with(menu_id::kTempoPrefix)) return QuickChange{{}, std::string(id.substr(menu_id::kTempoPrefix.size())), false};
  return std::nullopt;
}

std::string bubble_text(const QuickChange& change, bool muted_now, bool english) {
  std::string text = "✦ ";
  if (change.preset) {
    // A preset without a catchphrase gets a general greeting; a tempo without a title shows its
    // raw name.
    auto phrase = cc::preset_catchphrase_for_locale(*change.preset, english);
    return text + std::string(phrase ? *phrase : (english ? "Ready!" : "就绪！"));
  }
  if (change.tempo) {
    auto title = tempo_title(*change.tempo, english);
    return text + std::string(title ? *title : std::string_view(*change.tempo));
  }
  if (muted_now)
    return english ? "✦ Speech muted for 1 hour (animations stay active)" : "✦ 已开启 1 小时专注静音（仅做微动作不弹气泡）";
  return english ? "✦ Speech bubbles resumed!" : "✦ 已恢复陪伴气泡说话～";
}

json::Value optional_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

}  // namespace

support::Status<> popup_pet_quick_menu_internal(AppHandle& app) {
  using platform::MenuItem;
  if (!app.platform().windows.window("pet")) return support::fail("未找到桌宠窗口");
  auto dir = user_settings::config_dir(app.platform());
  if (!dir.ok()) return support::fail(dir.error());
  const auto summary = cc::read_overlay_summary(dir->path());
  // Judged against the clock at each popup, from the same summary that fills the submenus, so the
  // mute entry and the rest of the menu agree.
  const bool muted = mute_active(summary, app.platform().clock().unix_ms_now());
  const bool english = app.state().ui_locale_en.load();
  std::vector<MenuItem> menu = overlay_submenus(summary, muted, english);
  menu.push_back(MenuItem::item(std::string(menu_id::kCompanionSettings),
                                std::string(tray_text::kQuickCompanionSettings.in(english))));
  // The same toggle as the tray's panel entry: a shown panel is hidden.
  menu.push_back(MenuItem::item(std::string(menu_id::kToggleOpt), std::string(tray_text::kQuickOpenPanel.in(english))));
  // With no tray on this desktop its entries are reachable here, or nothing would quit the pet.
  // Asked at each popup: a tray host that starts later takes them back.
  if (!app.platform().menus.tray_shown()) {
    menu.push_back(MenuItem::separator());
    for (auto& entry : tray_only_entries(app, english)) menu.push_back(std::move(entry));
  }
  return app.platform().menus.popup_context_menu("pet", std::move(menu));
}

bool handle_companion_quick_menu_action(AppHandle& app, const std::string& id) {
  // Handled before the configuration folder is looked up, since opening the settings writes
  // nothing and must work without that folder.
  if (id == menu_id::kCompanionSettings) {
    (void)toggle_optimizer_window_internal(app, true);
    (void)app.emit("kivo://open-companion-settings", json::Value());
    return true;
  }
  auto dir = user_settings::config_dir(app.platform());
  if (!dir.ok()) return false;
  auto change = quick_change_for(id);
  if (!change) return false;
  // One instant serves both the write and the mute check below, so the notice describes the mute
  // as of the moment it was written.
  const std::int64_t now_ms = app.platform().clock().unix_ms_now();
  std::optional<std::string_view> preset, tempo;
  // These views borrow from change, which must outlive the mutate_overlay_quick call.
  if (change->preset) preset = *change->preset;
  if (change->tempo) tempo = *change->tempo;
  auto written = cc::mutate_overlay_quick(dir->path(), preset, tempo, change->toggle_mute, now_ms);
  // The id was recognised, so it counts as handled, but nothing is played or announced for a
  // change that was not saved.
  if (!written.ok()) return true;

  sync_tray_persona_and_tempo(app);
  (void)app.state().audio_tx.send(audio_engine::Cue{audio_engine::ClipCue::BubblePop});
  const bool english = app.state().ui_locale_en.load();
  const bool muted_now = mute_active(written.value(), now_ms);
  // Fields the choice did not touch are null, so a tempo change carries null for presetId and
  // muted1h. A page can thus tell "mute turned off" (false) from "mute not changed" (null).
  json::Value notice = json::Value::object({
      {"presetId", optional_text(change->preset)},
      {"tempoMode", optional_text(change->tempo)},
      {"muted1h", change->toggle_mute ? json::Value(muted_now) : json::Value()},
      {"bubbleText", bubble_text(*change, muted_now, english)},
  });
  (void)app.emit(cc::kOverlayUpdatedEvent, json::Value());
  (void)app.emit("kivo://companion-persona-switched", notice);
  return true;
}

}  // namespace kivo::lib
