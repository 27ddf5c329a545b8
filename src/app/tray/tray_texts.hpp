#pragma once
// The native menu texts in both interface locales, and the item ids shared by the tray and the
// pet's quick menu.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shortcuts.hpp"

namespace kivo::lib {

namespace menu_id {
inline constexpr std::string_view kToggleOpt = "toggle_opt";
inline constexpr std::string_view kToggleCompanion = "toggle_companion";
inline constexpr std::string_view kPersonaSubmenu = "persona_submenu";
inline constexpr std::string_view kTempoSubmenu = "tempo_submenu";
inline constexpr std::string_view kMute = "tempo:mute1h";
inline constexpr std::string_view kCompanionSettings = "open_companion_settings";
inline constexpr std::string_view kAutostart = "toggle_autostart";
inline constexpr std::string_view kResetPos = "reset_pos";
inline constexpr std::string_view kQuit = "quit";
inline constexpr std::string_view kPersonaPrefix = "persona:";
inline constexpr std::string_view kTempoPrefix = "tempo:";
}  // namespace menu_id

// What the tray names when no panel shortcut is registered at all.
inline constexpr std::string_view kUnregisteredShortcutLabel = "Alt+Space";

struct TempoModeTitle {
  std::string_view mode;
  std::string_view zh;
  std::string_view en;
};

extern const std::array<TempoModeTitle, 3> TEMPO_MODE_TITLES;

// Localised text: English when `english`, else Chinese.
struct Bilingual {
  std::string_view zh;
  std::string_view en;
  std::string_view in(bool english) const { return english ? en : zh; }
};

namespace tray_text {
inline constexpr Bilingual kPersonaSubmenu{"陪伴性格预设", "Companion Persona"};
inline constexpr Bilingual kTempoSubmenu{"陪伴打扰度", "Presence Tempo"};
inline constexpr Bilingual kCompanionSettings{"自定义性格微调与词包…", "Customize Persona & Tone Packs…"};
inline constexpr Bilingual kResetPos{"重置Kivo与面板位置", "Reset Window Positions"};
inline constexpr Bilingual kQuit{"退出Kivo", "Quit Kivo"};
inline constexpr Bilingual kQuickCompanionSettings{"✦ 自定义性格微调与词包…", "✦ Customize Persona & Tone Packs…"};
inline constexpr Bilingual kQuickOpenPanel{"打开提示词优化面板", "Open Prompt Optimizer"};
}  // namespace tray_text

// The accelerator as this desktop writes it in menus ("Ctrl+Alt+K": GTK's modifier order).
std::string shortcut_label(const platform::Accelerator& accelerator);
std::string toggle_opt_text(bool english, std::string_view shortcut);
std::string tray_tooltip(std::string_view shortcut);
std::string_view companion_text(bool on, bool english);
std::string_view autostart_text(bool on, bool english);
std::string_view mute_text(bool muted, bool english);
// The preset's title, or nothing for an id that is not built in.
std::optional<std::string_view> persona_title(std::string_view preset_id, bool english);
std::optional<std::string_view> tempo_title(std::string_view mode, bool english);

}  // namespace kivo::lib
