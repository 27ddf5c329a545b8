/*
 * Supplies the wording of the native menus and the tooltip. Entries with a state have one complete
 * text for each combination of state and language, while the panel entry and the tooltip are
 * assembled around the name made by shortcut_label. Title lookups return nothing for an unknown
 * key, which lets the caller leave an item's text alone.
 */
#include "app/tray/tray_texts.hpp"

#include <optional>

#include "settings/companion_overlay.hpp"

namespace kivo::lib {

// The row order is the menu order. The mode strings end up in item ids and are compared with the
// summary's tempo mode, so changing one loses its check mark.
const std::array<TempoModeTitle, 3> TEMPO_MODE_TITLES{{
    {"silent", "静默伴读（心流零打扰）", "Silent Focus (Flow Mode)"},
    {"balanced", "适度回应（默认推荐）", "Balanced Tempo (Default)"},
    {"lively", "热闹捧场（高频陪伴）", "Lively Cheer (Expressive)"},
}};

std::string shortcut_label(const platform::Accelerator& accelerator) {
  std::string label;
  auto add = [&](std::uint8_t bit, std::string_view name) {
    if (accelerator.modifiers & bit) label.append(name).append("+");
  };
  // The order of these calls fixes the order of the names: Super and Shift with the key P give
  // "Shift+Super+P". Without modifiers the key stands alone.
  add(platform::kShift, "Shift");
  add(platform::kControl, "Ctrl");
  add(platform::kAlt, "Alt");
  add(platform::kSuper, "Super");
  return label + accelerator.key;
}

std::string toggle_opt_text(bool english, std::string_view shortcut) {
  const std::string_view head = english ? "✦ Toggle Prompt Optimizer (" : "✦ 打开 / 收起提示词面板 (";
  return std::string(head) + std::string(shortcut) + ")";
}

// Takes no language flag, so switching the locale leaves the tooltip unchanged.
std::string tray_tooltip(std::string_view shortcut) { return "Kivo · 提示词优化助手 (" + std::string(shortcut) + ")"; }

std::string_view companion_text(bool on, bool english) {
  if (on) return english ? "✓ Companion & Typing SFX: On (Click to Pause)" : "✓ 伴写与打字音效：已开启（点击暂停）";
  return english ? "▶ Companion & Typing SFX: Paused (Click to Resume)" : "▶ 伴写与打字音效：已暂停（点击恢复）";
}

std::string_view autostart_text(bool on, bool english) {
  if (on) return english ? "✓ Launch at Login: On" : "✓ 开机自动启动：已开启";
  return english ? "○ Launch at Login: Off" : "○ 开机自动启动：未开启";
}

std::string_view mute_text(bool muted, bool english) {
  if (muted) return english ? "🔕 Speech Muted for 1h (Click to Resume)" : "🔕 已暂停气泡说话 1 小时（点击恢复）";
  return english ? "🔕 Mute Speech Bubbles for 1h" : "🔕 暂停气泡说话 1 小时";
}

std::optional<std::string_view> persona_title(std::string_view preset_id, bool english) {
  for (const auto& preset : companion_config::PERSONA_PRESETS)
    if (preset.id == preset_id) return english ? preset.title_en : preset.title_zh;
  return std::nullopt;
}

std::optional<std::string_view> tempo_title(std::string_view mode, bool english) {
  for (const auto& row : TEMPO_MODE_TITLES)
    if (row.mode == mode) return english ? row.en : row.zh;
  return std::nullopt;
}

}  // namespace kivo::lib
