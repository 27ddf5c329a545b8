/*
 * Turns one overlay summary into two submenus. Each check id is a prefix plus the preset id or
 * mode, so the tray can later cut the prefix off and compare the rest with a newer summary. The
 * caller works out mute_active first and passes the answer in.
 */
#include "app/tray/overlay_menu.hpp"

#include "app/tray/tray_texts.hpp"

namespace kivo::lib {

// An absent deadline means not muted. With a deadline of 5000 the mute holds at 4999 and is over
// at 5000.
bool mute_active(const companion_config::QuickOverlaySummary& summary, std::int64_t now_ms) {
  return summary.mute_until_ms && *summary.mute_until_ms > now_ms;
}

std::vector<platform::MenuItem> overlay_submenus(const companion_config::QuickOverlaySummary& summary, bool muted,
                                                 bool english) {
  using platform::MenuItem;
  std::vector<MenuItem> personas;
  for (const auto& preset : companion_config::PERSONA_PRESETS)
    personas.push_back(MenuItem::check(std::string(menu_id::kPersonaPrefix) + std::string(preset.id),
                                       std::string(english ? preset.title_en : preset.title_zh),
                                       preset.id == summary.active_preset_id));
  std::vector<MenuItem> tempos;
  for (const auto& row : TEMPO_MODE_TITLES)
    tempos.push_back(MenuItem::check(std::string(menu_id::kTempoPrefix) + std::string(row.mode),
                                     std::string(english ? row.en : row.zh), row.mode == summary.tempo_mode));
  tempos.push_back(MenuItem::separator());
  // This id also begins with the tempo prefix, so code that sorts ids must test for it first.
  tempos.push_back(MenuItem::check(std::string(menu_id::kMute), std::string(mute_text(muted, english)), muted));
  return {MenuItem::submenu(std::string(menu_id::kPersonaSubmenu), std::string(tray_text::kPersonaSubmenu.in(english)),
                            std::move(personas)),
          MenuItem::submenu(std::string(menu_id::kTempoSubmenu), std::string(tray_text::kTempoSubmenu.in(english)),
                            std::move(tempos))};
}

}  // namespace kivo::lib
