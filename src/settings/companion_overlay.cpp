/*
 * Saves, edits and resets the custom overlay, and imports and deletes tone packs. The writers
 * share one mutex, so a load, change and save here cannot interleave with another writer in this
 * process. Incoming text must be within its size limit and parse as a JSON object before it is
 * published. Most writers answer with a new composite stamp; the quick edit answers with a summary
 * of the object it saved. Summary reads take no lock and fall back to defaults.
 */
#include "settings/companion_overlay.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <limits>
#include <mutex>
#include <system_error>

#include "settings/sorted_json.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"

namespace kivo::companion_config {

// The ids are what an overlay stores as activePresetId. Renaming one leaves saved overlays
// pointing at an id that preset_catchphrase_for_locale no longer finds. The array size is part of
// the type, so a seventh row does not compile until it is raised.
const std::array<PersonaPreset, 6> PERSONA_PRESETS = {{
    {"fox_gentle", "🦊 温润白狐（默认）", "🦊 Gentle Fox (Default)", "耳朵在呢。", "I'm all ears."},
    {"sharp_reviewer", "🖋️ 毒舌主审", "🖋️ Sharp Reviewer", "先把目标讲人话。", "State the real goal first."},
    {"energetic_junior", "✨ 元气学妹", "✨ Peppy Junior", "灵感来啦，冲呀 (｡•̀ᴗ-)✧", "Spark incoming, let's go! (｡•̀ᴗ-)✧"},
    {"guochao_keeper", "🍵 古风司辰", "🍵 Scroll Keeper", "墨已研妥，但凭落笔。", "Ink is ground; write at your ease."},
    {"minimal_hacker", "⌨️ 极简黑客", "⌨️ Zero-Noise Ops", "就绪。给上下文。", "Ready. Drop context."},
    {"lazy_nightowl", "🌙 慵懒夜猫", "🌙 Cozy Night-Owl", "慢点敲嘛，夜还长呢……", "Easy there... the night's still young."},
}};

namespace {

// The sizes in these texts are written out by hand: 128 KiB is kOverlayLimit (131,072) and 64 KiB
// is kPackLimit (65,536). Change them together.
constexpr std::string_view kOverlayTooLarge = "companion custom overlay exceeds 128 KiB limit";
constexpr std::string_view kOverlayNotObject = "companion custom overlay must be a JSON object";
constexpr std::string_view kBadPackName = "invalid .kivopack.json filename";
constexpr std::string_view kPackTooLarge = "tone pack exceeds 64 KiB limit";
constexpr std::string_view kPackNotObject = "tone pack must be a JSON object";

// Quick edits and the write commands, one at a time in this process.
std::mutex g_companion_write_mutex;

support::Failure<IoError> error(IoError::Kind kind, std::string_view message) {
  return support::Failure<IoError>{IoError{kind, std::string(message)}};
}

support::Failure<IoError> os_error(std::error_code code) {
  IoError e;
  e.kind = code == std::errc::no_such_file_or_directory ? IoError::Kind::NotFound : IoError::Kind::Other;
  e.message = code.message();
  return support::Failure<IoError>{std::move(e)};
}

// A JSON object from text, or the reason it is not one.
IoResult<json::Value> parse_object(std::string_view text, std::string_view not_object) {
  // Malformed text reports the parser's own message; valid JSON of another type, such as an array,
  // reports the caller's sentence. Both are InvalidData.
  auto parsed = json::parse(text);
  if (!parsed.ok()) return error(IoError::Kind::InvalidData, parsed.error().text());
  if (!parsed->is_object()) return error(IoError::Kind::InvalidData, not_object);
  return std::move(parsed.value());
}

// The caller must already hold g_companion_write_mutex. It is not taken here because
// mutate_overlay_quick holds it across its whole edit, and a std::mutex must not be locked twice
// by one thread.
IoResult<std::string> save_overlay_locked(const std::filesystem::path& dir, std::string_view text) {
  if (text.size() > kOverlayLimit) return error(IoError::Kind::InvalidData, kOverlayTooLarge);
  auto object = parse_object(text, kOverlayNotObject);
  if (!object.ok()) return support::Failure<IoError>{object.error()};
  // The parsed object only proves the shape. The text itself is stored, so the caller's formatting
  // and key order survive.
  auto written = publish(dir / kOverlayFile, text, true);
  if (!written.ok()) return support::Failure<IoError>{written.error()};
  return composite_stamp(dir);
}

// The starting point when no usable overlay exists. A null muteUntilMs means not muted, since
// as_i64 finds no integer in it.
json::Value fresh_overlay() {
  return json::Value::object({{"version", 2},
                              {"activePresetId", std::string(kDefaultPresetId)},
                              {"tempoMode", std::string(kDefaultTempoMode)},
                              {"muteUntilMs", nullptr},
                              {"skinToneLinkEnabled", true},
                              {"activePackIds", json::Value::array()},
                              {"customPresets", json::Value::array()},
                              {"pinnedLines", json::Value::array()},
                              {"mutedLineIds", json::Value::array()},
                              {"starredLineIds", json::Value::array()}});
}

bool is_tempo_mode(std::string_view t) { return t == "silent" || t == "balanced" || t == "lively"; }

// A missing member, null or a string all give nullopt, so callers need no separate type check.
std::optional<std::int64_t> as_i64(const json::Value* v) {
  if (!v || v->kind() != json::Value::Kind::Int) return std::nullopt;
  return v->as_i64();
}

// The overlay to edit: the stored object, or a fresh one once an unusable file is safely copied.
IoResult<json::Value> overlay_for_edit(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / kOverlayFile;
  auto text = read_bounded(path, kOverlayLimit);
  if (text.ok()) {
    auto parsed = json::parse(*text);
    // Text that does not parse, or is not an object, falls through to the backup below.
    if (parsed.ok() && parsed->is_object()) return std::move(parsed.value());
  } else if (text.error().kind == IoError::Kind::NotFound) {
    // No file means nothing to lose, so no backup is made and an earlier one stays.
    return fresh_overlay();
  }
  // Something is there that we cannot use: keep a copy before replacing it. The copy is a fresh
  // file renamed into place, so a link planted at the backup's name is replaced, not written through.
  support::PublishOptions options;
  options.temp_stem = std::string(kCompanionTempStem);
  options.mode = 0600;
  auto copied = support::publish_copy_atomically(dir / kOverlayBackupFile, path, options);
  // Failing here stops the edit before anything is saved, so the unusable overlay is not replaced
  // without a copy.
  if (!copied) return error(IoError::Kind::Other, "cannot back up the companion custom overlay: " + copied.error().message());
  return fresh_overlay();
}

// Removes every member with this key, so a duplicate cannot survive. The value must already be an
// object.
void remove_member(json::Value& object, std::string_view key) {
  auto& members = object.as_object();
  members.erase(std::remove_if(members.begin(), members.end(), [&](const json::Member& m) { return m.key == key; }),
                members.end());
}

std::string normalised_pack_name(std::string_view raw) {
  std::string name(support::trim_white_space(raw));
  // Tested before ".json", which the full suffix also ends with: "calm.kivopack.json" would
  // otherwise become "calm.kivopack.kivopack.json". Both "calm" and " calm.json " become
  // "calm.kivopack.json".
  if (name.ends_with(kPackSuffix)) return name;
  if (name.ends_with(".json")) name.resize(name.size() - 5);
  return name + std::string(kPackSuffix);
}

}  // namespace

IoResult<std::string> save_custom_overlay(const std::filesystem::path& dir, std::string_view text) {
  std::lock_guard<std::mutex> serialised(g_companion_write_mutex);
  return save_overlay_locked(dir, text);
}

IoResult<QuickOverlaySummary> mutate_overlay_quick(const std::filesystem::path& dir,
                                                   std::optional<std::string_view> preset_id,
                                                   std::optional<std::string_view> tempo_mode, bool toggle_mute,
                                                   std::int64_t now_ms) {
  // Held from load to save; otherwise two quick edits could start from the same overlay and the
  // later save would undo the earlier one.
  std::lock_guard<std::mutex> serialised(g_companion_write_mutex);
  auto loaded = overlay_for_edit(dir);
  if (!loaded.ok()) return support::Failure<IoError>{loaded.error()};
  json::Value overlay = std::move(loaded.value());

  // Members not touched below, including unknown ones, are written back as they were loaded.
  overlay.set("version", 2);
  if (preset_id) {
    overlay.set("activePresetId", std::string(*preset_id));
    // Overrides belong to the earlier choice, so picking a preset, even the current one again,
    // discards them.
    remove_member(overlay, "overrides");
  }
  // An unknown tempo is ignored without an error, and the other changes are still saved.
  if (tempo_mode && is_tempo_mode(*tempo_mode)) overlay.set("tempoMode", std::string(*tempo_mode));
  if (toggle_mute) {
    auto until = as_i64(overlay.find("muteUntilMs"));
    // Only a mute still running is cleared. At now_ms 1000, a stored 5000 becomes null, while
    // 1000, null or a missing value starts a new mute.
    if (until && *until > now_ms) {
      overlay.set("muteUntilMs", nullptr);
    } else {
      // Compared before adding, because signed overflow is undefined. A clock value beyond the
      // limit gives the largest integer instead.
      const std::int64_t limit = std::numeric_limits<std::int64_t>::max() - kMuteForMs;
      overlay.set("muteUntilMs", now_ms > limit ? std::numeric_limits<std::int64_t>::max() : now_ms + kMuteForMs);
    }
  }

  // The size limit applies to this pretty-printed text, so an overlay stored compactly near 128
  // KiB can be refused after reformatting; the file then stays as it was.
  auto saved = save_overlay_locked(dir, json::write_pretty(settings_json::with_sorted_keys(overlay)));
  if (!saved.ok()) return support::Failure<IoError>{saved.error()};
  return summary_from_map(overlay);
}

// A missing, mistyped or blank id, or an unknown tempo, leaves that field at its default without
// affecting the others. An accepted id is copied untrimmed.
QuickOverlaySummary summary_from_map(const json::Value& overlay) {
  QuickOverlaySummary s;
  if (!overlay.is_object()) return s;
  if (const json::Value* id = overlay.find("activePresetId");
      id && id->is_string() && !support::trim_white_space(id->as_string()).empty())
    s.active_preset_id = id->as_string();
  if (const json::Value* tempo = overlay.find("tempoMode"); tempo && tempo->is_string() && is_tempo_mode(tempo->as_string()))
    s.tempo_mode = tempo->as_string();
  // Copied as stored, even when the time has passed; comparing it with the clock is up to the
  // caller.
  s.mute_until_ms = as_i64(overlay.find("muteUntilMs"));
  return s;
}

// No lock is needed against a save: publish renames a complete file into place, so this sees
// either the old overlay or the new one.
QuickOverlaySummary read_overlay_summary(const std::filesystem::path& dir) {
  auto text = read_bounded(dir / kOverlayFile, kOverlayLimit);
  if (!text.ok()) return {};
  auto parsed = json::parse(*text);
  if (!parsed.ok() || !parsed->is_object()) return {};
  return summary_from_map(*parsed);
}

// Matches the id exactly, including case. An unknown id gives nullopt, so the caller has to choose
// its own fallback.
std::optional<std::string_view> preset_catchphrase_for_locale(std::string_view preset_id, bool english) {
  for (const PersonaPreset& p : PERSONA_PRESETS)
    if (p.id == preset_id) return english ? p.catchphrase_en : p.catchphrase_zh;
  return std::nullopt;
}

IoResult<std::string> reset_custom_overlay_with_backup(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> serialised(g_companion_write_mutex);
  // A move, not a read and copy: an overlay of any size survives as the backup.
  const std::filesystem::path from = dir / kOverlayFile;
  const std::filesystem::path to = dir / kOverlayBackupFile;
  // rename replaces an existing backup, so only the latest overlay is kept. Both names are in one
  // folder, so no copying across file systems is involved.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    std::error_code code(errno, std::generic_category());
    // With no overlay present the reset still succeeds, and an older backup stays in place.
    if (code != std::errc::no_such_file_or_directory) return os_error(code);
  }
  return composite_stamp(dir);
}

IoResult<std::string> import_pack_file(const std::filesystem::path& dir, std::string_view filename,
                                       std::string_view content) {
  // The name is checked only after normalising, so the rule applies to the name that will be used
  // on disk.
  const std::string name = normalised_pack_name(filename);
  if (!is_safe_pack_filename(name)) return error(IoError::Kind::InvalidInput, kBadPackName);
  if (content.size() > kPackLimit) return error(IoError::Kind::InvalidData, kPackTooLarge);
  auto object = parse_object(content, kPackNotObject);
  if (!object.ok()) return support::Failure<IoError>{object.error()};

  std::lock_guard<std::mutex> serialised(g_companion_write_mutex);
  // A pack with the same name is replaced. The checks above need no disk, so the lock is held only
  // from here on.
  auto written = publish(dir / kPacksDir / name, content, true);
  if (!written.ok()) return support::Failure<IoError>{written.error()};
  return composite_stamp(dir);
}

IoResult<std::string> delete_pack_file(const std::filesystem::path& dir, std::string_view filename) {
  // Unlike an import, the name is not completed: "calm" is refused, and the full
  // "calm.kivopack.json" is needed.
  if (!is_safe_pack_filename(filename)) return error(IoError::Kind::InvalidInput, kBadPackName);
  std::lock_guard<std::mutex> serialised(g_companion_write_mutex);
  const std::filesystem::path path = dir / kPacksDir / std::string(filename);
  if (::unlink(path.c_str()) != 0) {
    std::error_code code(errno, std::generic_category());
    // A pack that is already gone counts as deleted, so repeating the command succeeds.
    if (code != std::errc::no_such_file_or_directory) return os_error(code);
  }
  return composite_stamp(dir);
}

}  // namespace kivo::companion_config
