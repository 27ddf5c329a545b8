/*
 * Keeps preferences data that a load cannot use or is about to migrate, under fixed names beside
 * the live file. Text already read is published as a new file, while a file that could not be read
 * is renamed. Failures are printed or dropped, not returned, so the load carries on. Once the load
 * has settled the vault, secure_backups revisits both names.
 */
#include "settings/preferences_backups.hpp"

#include <cstdio>

#include "settings/preferences_file.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"
#include "support/unicode.hpp"

namespace kivo::user_settings {
namespace {

// Shares the temp stem of ordinary saves, so the stale-file sweep at the start of a load also
// clears what an interrupted backup left behind.
support::PublishOptions private_file(bool create_only = false) {
  support::PublishOptions o;
  o.temp_stem = std::string(kPreferencesTempStem);
  o.mode = 0600;
  o.create_only = create_only;
  return o;
}

// True when a key field in clear was blanked because the vault holds that key.
bool blank_keys_held_by_vault(json::Value& root, const credential_store::ApiCredentials& vault) {
  json::Value* profile = root.is_object() ? root.find("clientProfile") : nullptr;
  json::Value* ms = profile && profile->is_object() ? profile->find("modelSettings") : nullptr;
  if (!ms || !ms->is_object()) return false;
  bool changed = false;
  for (auto [field, held] : {std::pair{std::string_view("deepseekApiKey"), &vault.deepseek},
                             std::pair{std::string_view("customApiKey"), &vault.custom}}) {
    json::Value* v = ms->find(field);
    if (!v || !v->is_string() || support::trim_white_space(v->as_string()).empty()) continue;
    // With no vault key for this field, the backup may hold the last copy, so it stays. If the
    // backup has both keys and the vault only the custom one, customApiKey becomes blank and
    // deepseekApiKey is untouched.
    if (support::trim_white_space(*held).empty()) continue;
    *v = json::Value("");
    changed = true;
  }
  return changed;
}

}  // namespace

void back_up_corrupt_text(const std::filesystem::path& dir, std::string_view raw) {
  // Replaces any earlier corrupt backup, so the name holds the latest text; the result only picks
  // the message's wording.
  const bool kept = support::publish_atomically(dir / kCorruptBackupName, raw, private_file()).ok();
  const std::string where = kept ? "its text is kept in " + std::string(kCorruptBackupName) : "its text could not be kept";
  std::fprintf(stderr, "kivo-tovli: %s is not a valid preferences record; %s, starting with default preferences\n",
               std::string(kPreferencesFileName).c_str(), where.c_str());
}

void set_aside_unusable_file(const std::filesystem::path& dir, const std::filesystem::path& file,
                             std::string_view why) {
  const std::filesystem::path backup = dir / kCorruptBackupName;
  std::error_code ec;
  // A folder at the name is left alone: no save can replace it either.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(file, ec))) return;
  // Renaming moves the name only: a link stays a link, and a huge file costs nothing to keep.
  if (auto moved = support::move_aside(file, backup); !moved.ok()) {
    std::fprintf(stderr, "kivo-tovli: %s %s; it could not be moved aside (%s)\n", file.filename().c_str(),
                 std::string(why).c_str(), moved.error().message().c_str());
    return;
  }
  // A rename keeps the file's old mode, which may let others read it, so access is narrowed after
  // the move.
  support::restrict_to_owner(backup);
  std::fprintf(stderr, "kivo-tovli: %s %s; moved aside to %s, starting with default preferences\n",
               file.filename().c_str(), std::string(why).c_str(), backup.filename().c_str());
}

void back_up_legacy_text(const std::filesystem::path& dir, std::string_view raw) {
  // Create-only: an existing v1 backup is never replaced.
  (void)support::publish_atomically(dir / kLegacyBackupName, raw, private_file(true));
}

void secure_backups(const std::filesystem::path& dir, const credential_store::ApiCredentials& vault_keys) {
  const std::filesystem::path legacy = dir / kLegacyBackupName;
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(legacy, ec))) {
    if (auto raw = support::read_own_file_bounded(legacy, kPreferencesSizeLimit); raw.ok()) {
      auto parsed = json::parse(*raw);
      if (parsed.ok() && blank_keys_held_by_vault(*parsed, vault_keys))
        (void)support::publish_atomically(legacy, json::write_pretty(*parsed), private_file());
    }
    // Runs even when nothing was rewritten: a backup that is too large, does not parse or still
    // holds a key would otherwise keep its old mode.
    support::restrict_to_owner(legacy);
  }
  support::restrict_to_owner(dir / kCorruptBackupName);
}

}  // namespace kivo::user_settings
