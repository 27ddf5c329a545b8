#include "settings/preferences_file.hpp"

#include <system_error>

#include "settings/preferences_json.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"

namespace kivo::user_settings {
namespace {

using credential_store::ApiCredentials;

const json::Value* model_settings_of(const json::Value& profile) {
  if (!profile.is_object()) return nullptr;
  const json::Value* ms = profile.find("modelSettings");
  return ms && ms->is_object() ? ms : nullptr;
}

std::string trimmed_string_at(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return {};
  return std::string(support::trim_white_space(v->as_string()));
}

support::PublishOptions publish_options(bool create_only = false) {
  support::PublishOptions o;
  o.temp_stem = "kivo-prefs";
  o.mode = 0666;
  o.create_only = create_only;
  return o;
}

// Older files have no schema version, or version 0 or 1.
bool is_legacy(const json::Value& v) {
  const json::Value* sv = v.is_object() ? v.find("schemaVersion") : nullptr;
  if (!sv || !sv->is_int()) return true;
  if (sv->kind() == json::Value::Kind::Uint) return false;
  return sv->as_i64() < 0 || sv->as_i64() <= 1;
}

void mark_onboarding_done(StoredUserPreferences& p, std::uint64_t now_ms) {
  p.onboarding = OnboardingState{OnboardingStatus::Completed, std::string(kCompletedVersion), now_ms};
}

LoadedUserPreferences defaults_not_on_disk() { return {false, default_preferences()}; }

// Best effort: a copy of a file that cannot be used, made before anything may replace it.
void back_up_unusable(const std::filesystem::path& dir, const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  std::filesystem::copy_file(path, dir / kCorruptBackupName, std::filesystem::copy_options::overwrite_existing, ec);
}

void back_up_corrupt_text(const std::filesystem::path& dir, std::string_view raw) {
  (void)support::publish_atomically(dir / kCorruptBackupName, raw, publish_options());
}

}  // namespace

ApiCredentials extract_profile_credentials(const json::Value& profile) {
  const json::Value* ms = model_settings_of(profile);
  if (!ms) return {};
  return ApiCredentials{trimmed_string_at(*ms, "deepseekApiKey"), trimmed_string_at(*ms, "customApiKey")};
}

void hydrate_profile_credentials_in_memory(json::Value& profile, const ApiCredentials& keys) {
  const bool has_deepseek = !support::trim_white_space(keys.deepseek).empty();
  const bool has_custom = !support::trim_white_space(keys.custom).empty();
  if (!has_deepseek && !has_custom) return;
  if (profile.is_object()) {
    json::Value* ms = profile.find("modelSettings");
    if (!ms) ms = &profile.push("modelSettings", json::Value::object());
    if (!ms->is_object()) return;
    if (!keys.deepseek.empty()) ms->set("deepseekApiKey", keys.deepseek);
    if (!keys.custom.empty()) ms->set("customApiKey", keys.custom);
  } else if (profile.is_null()) {
    profile = json::Value::object(
        {{"modelSettings", json::Value::object({{"providerMode", !keys.deepseek.empty() ? "deepseek" : "custom"},
                                                {"deepseekApiKey", keys.deepseek},
                                                {"customBaseUrl", ""},
                                                {"customModelName", ""},
                                                {"customApiKey", keys.custom}})}});
  }
}

LoadedUserPreferences load_preferences_internal(const std::filesystem::path& dir,
                                                const credential_store::KeychainUse& keychain, std::uint64_t now_ms) {
  const std::filesystem::path path = dir / kPreferencesFileName;
  auto raw = support::read_file_bounded(path, kPreferencesSizeLimit);
  if (!raw.ok()) {
    if (raw.error().step == support::FileFailure::Step::Open) {
      // No file (or none we may open): the defaults, completed onboarding when keys are stored.
      LoadedUserPreferences out = defaults_not_on_disk();
      ApiCredentials stored = credential_store::load_credentials(dir, keychain);
      if (stored.has_any_key()) {
        hydrate_profile_credentials_in_memory(out.preferences.clientProfile, stored);
        out.preferences.clientProfile = canonical_profile(out.preferences.clientProfile);
        mark_onboarding_done(out.preferences, now_ms);
      }
      return out;
    }
    back_up_unusable(dir, path);
    return defaults_not_on_disk();
  }

  auto parsed = json::parse(*raw);
  if (!parsed.ok()) {
    back_up_corrupt_text(dir, *raw);
    return defaults_not_on_disk();
  }
  const bool legacy = is_legacy(*parsed);
  const bool onboarding_present = parsed->is_object() && parsed->find("onboarding") != nullptr;
  auto typed = read_preferences(*parsed);
  if (!typed.ok()) {
    back_up_corrupt_text(dir, *raw);
    return defaults_not_on_disk();
  }
  StoredUserPreferences record = std::move(typed.value());

  const ApiCredentials plaintext = extract_profile_credentials(record.clientProfile);
  ApiCredentials merged = credential_store::load_credentials(dir, keychain);
  bool changed = legacy;
  if (plaintext.has_any_key()) {
    if (!plaintext.deepseek.empty()) merged.deepseek = plaintext.deepseek;
    if (!plaintext.custom.empty()) merged.custom = plaintext.custom;
    changed = true;
  }
  if ((legacy || !onboarding_present) && merged.has_any_key()) {
    mark_onboarding_done(record, now_ms);
    changed = true;
  }
  record = sanitized(std::move(record));

  if (changed) {
    if (legacy) {
      // Create-only: an existing v1 backup is never replaced.
      (void)support::publish_atomically(dir / kLegacyBackupName, *raw, publish_options(true));
    }
    StoredUserPreferences copy = record;
    hydrate_profile_credentials_in_memory(copy.clientProfile, merged);
    auto saved = save_preferences_internal(dir, copy, keychain);
    if (saved.ok()) return {true, std::move(saved.value())};
  }
  hydrate_profile_credentials_in_memory(record.clientProfile, merged);
  record.clientProfile = canonical_profile(record.clientProfile);
  return {true, std::move(record)};
}

support::Result<StoredUserPreferences> save_preferences_internal(const std::filesystem::path& dir,
                                                                 const StoredUserPreferences& input,
                                                                 const credential_store::KeychainUse& keychain) {
  StoredUserPreferences record = sanitized(input);

  ApiCredentials keys;
  if (model_settings_of(record.clientProfile)) {
    keys = extract_profile_credentials(record.clientProfile);
    auto stored = credential_store::save_credentials(dir, keys, keychain);
    if (!stored.ok()) return support::fail(stored.error());
  } else {
    keys = credential_store::load_credentials(dir, keychain);
  }

  StoredUserPreferences for_file = record;
  if (json::Value* ms = for_file.clientProfile.is_object() ? for_file.clientProfile.find("modelSettings") : nullptr;
      ms && ms->is_object()) {
    for (std::string_view key : {"deepseekApiKey", "customApiKey"})
      if (json::Value* k = ms->find(key)) *k = json::Value("");
  }
  const std::string text = to_pretty_json(for_file);
  if (text.size() > kPreferencesSizeLimit) return support::fail(std::string(kTooLargeText));

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return support::fail(ec.message());
  auto published = support::publish_atomically(dir / kPreferencesFileName, text, publish_options());
  if (!published.ok()) return support::fail(published.error().message());

  hydrate_profile_credentials_in_memory(record.clientProfile, keys);
  record.clientProfile = canonical_profile(record.clientProfile);
  return record;
}

}  // namespace kivo::user_settings
