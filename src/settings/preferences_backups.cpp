#include "settings/preferences_backups.hpp"

#include "settings/preferences_file.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/private_dir.hpp"
#include "support/unicode.hpp"

namespace kivo::user_settings {
namespace {

support::PublishOptions private_file(bool create_only = false) {
  support::PublishOptions o;
  o.temp_stem = "kivo-prefs";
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
    if (support::trim_white_space(*held).empty()) continue;
    *v = json::Value("");
    changed = true;
  }
  return changed;
}

}  // namespace

void back_up_corrupt_text(const std::filesystem::path& dir, std::string_view raw) {
  (void)support::publish_atomically(dir / kCorruptBackupName, raw, private_file());
}

void back_up_unusable_file(const std::filesystem::path& dir, const std::filesystem::path& file) {
  (void)support::publish_copy_atomically(dir / kCorruptBackupName, file, private_file());
}

void back_up_legacy_text(const std::filesystem::path& dir, std::string_view raw) {
  // Create-only: an existing v1 backup is never replaced.
  (void)support::publish_atomically(dir / kLegacyBackupName, raw, private_file(true));
}

void secure_backups(const std::filesystem::path& dir, const credential_store::ApiCredentials& vault_keys) {
  const std::filesystem::path legacy = dir / kLegacyBackupName;
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(legacy, ec))) {
    if (auto raw = support::read_file_bounded(legacy, kPreferencesSizeLimit); raw.ok()) {
      auto parsed = json::parse(*raw);
      if (parsed.ok() && blank_keys_held_by_vault(*parsed, vault_keys))
        (void)support::publish_atomically(legacy, json::write_pretty(*parsed), private_file());
    }
    support::restrict_to_owner(legacy);
  }
  support::restrict_to_owner(dir / kCorruptBackupName);
}

}  // namespace kivo::user_settings
