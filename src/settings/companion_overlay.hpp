#pragma once
// The companion overlay (companion.custom.json) and the word packs: verbatim saves, quick edits
// from the tray and the quick menu, reset with backup, pack import and deletion, the overlay
// summary the tray shows, and the six built-in persona presets. Every writer here is serialised
// by one process-wide companion-write lock, so a quick edit never interleaves with a page save.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/companion_files.hpp"
#include "support/json_value.hpp"

namespace kivo::companion_config {

struct PersonaPreset {
  std::string_view id;
  std::string_view title_zh;
  std::string_view title_en;
  std::string_view catchphrase_zh;
  std::string_view catchphrase_en;
};

extern const std::array<PersonaPreset, 6> PERSONA_PRESETS;

inline constexpr std::string_view kDefaultPresetId = "fox_gentle";
inline constexpr std::string_view kDefaultTempoMode = "balanced";
inline constexpr std::int64_t kMuteForMs = 3'600'000;

// The tray's view of the overlay.
struct QuickOverlaySummary {
  std::optional<std::int64_t> mute_until_ms;
  std::string active_preset_id = std::string(kDefaultPresetId);
  std::string tempo_mode = std::string(kDefaultTempoMode);
  bool operator==(const QuickOverlaySummary&) const = default;
};

// The overlay as sent, after the size and object checks; returns the new composite stamp.
IoResult<std::string> save_custom_overlay(const std::filesystem::path& dir, std::string_view text);

// Reads the overlay (an unusable one is copied to the backup name and replaced by a fresh one),
// applies the choices, writes it back with sorted keys and returns the summary of what it wrote.
IoResult<QuickOverlaySummary> mutate_overlay_quick(const std::filesystem::path& dir,
                                                   std::optional<std::string_view> preset_id,
                                                   std::optional<std::string_view> tempo_mode, bool toggle_mute,
                                                   std::int64_t now_ms);

// Never fails and never writes.
QuickOverlaySummary read_overlay_summary(const std::filesystem::path& dir);
QuickOverlaySummary summary_from_map(const json::Value& overlay);

std::optional<std::string_view> preset_catchphrase_for_locale(std::string_view preset_id, bool english);

// Moves the overlay to companion.custom.backup.json (whatever its size) and returns the stamp.
IoResult<std::string> reset_custom_overlay_with_backup(const std::filesystem::path& dir);

IoResult<std::string> import_pack_file(const std::filesystem::path& dir, std::string_view filename,
                                       std::string_view content);
IoResult<std::string> delete_pack_file(const std::filesystem::path& dir, std::string_view filename);

}  // namespace kivo::companion_config
