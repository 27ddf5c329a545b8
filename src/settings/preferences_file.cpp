#include "settings/preferences_file.hpp"

#include <system_error>

#include "settings/preferences_backups.hpp"
#include "settings/preferences_json.hpp"
#include "support/files.hpp"
#include "support/own_file.hpp"
#include "support/json.hpp"
#include "support/private_dir.hpp"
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

support::PublishOptions publish_options() {
  support::PublishOptions o;
  o.temp_stem = std::string(kPreferencesTempStem);
  o.mode = 0600;
  return o;
}

std::string unusable_why(const support::FileFailure& failure) {
  switch (failure.step) {
    case support::FileFailure::Step::TooLarge: return "is larger than " + std::to_string(kPreferencesSizeLimit / 1024) + " KB";
    case support::FileFailure::Step::NotRegular: return "is not a regular file";
    default: return "cannot be read (" + failure.message() + ")";
  }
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

// A file that cannot be used still leaves the stored keys usable: the defaults carry them, with the
// onboarding done when there are any.
LoadedUserPreferences defaults_with_stored_keys(const support::JudgedFolder& dir,
                                                const credential_store::KeychainUse& keychain, std::uint64_t now_ms) {
  LoadedUserPreferences out{false, default_preferences()};
  ApiCredentials stored = credential_store::load_credentials(dir, keychain);
  if (stored.has_any_key()) {
    hydrate_profile_credentials_in_memory(out.preferences.clientProfile, stored);
    out.preferences.clientProfile = canonical_profile(out.preferences.clientProfile);
    mark_onboarding_done(out.preferences, now_ms);
  }
  return out;
}

// The keys a save stores: a key field the record does not carry (or carries as something other
// than text) keeps the stored key; a blank one clears it only when blanks may clear.
ApiCredentials keys_to_store(const json::Value* model_settings, const ApiCredentials& stored, BlankKeys blanks) {
  ApiCredentials out = stored;
  if (!model_settings) return out;
  auto take = [&](std::string_view field, std::string& slot) {
    const json::Value* v = model_settings->find(field);
    if (!v || !v->is_string()) return;
    std::string key(support::trim_white_space(v->as_string()));
    if (key.empty() && blanks == BlankKeys::Keep) return;
    slot = std::move(key);
  };
  take("deepseekApiKey", out.deepseek);
  take("customApiKey", out.custom);
  return out;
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

LoadedUserPreferences load_preferences_internal(const support::JudgedFolder& folder,
                                                const credential_store::KeychainUse& keychain, std::uint64_t now_ms) {
  // A folder someone else can change holds nothing of the user's: neither its file nor its vault.
  if (folder.foreign()) return LoadedUserPreferences{false, default_preferences()};
  if (!folder.own()) return defaults_with_stored_keys(folder, keychain, now_ms);
  const std::filesystem::path& dir = folder.path();
  const std::filesystem::path path = dir / kPreferencesFileName;
  // Saves cut short (the program killed mid-write) leave their temp files behind.
  support::clear_stale_temp_files(dir, publish_options().temp_stem);
  auto raw = support::read_own_file_bounded(path, kPreferencesSizeLimit);
  if (!raw.ok()) {
    // Moved aside before the next save can replace it; a missing file has nothing to keep, and
    // another user's was moved aside already.
    const auto step = raw.error().step;
    if (step == support::FileFailure::Step::Open && support::is_unusable_own_file(raw.error()))
      // One of the user's that cannot be opened (mode 0000) keeps a name of its own.
      (void)support::set_aside_unreadable(path, ", starting with default preferences");
    else if (step != support::FileFailure::Step::Open && step != support::FileFailure::Step::NotOwn)
      set_aside_unusable_file(dir, path, unusable_why(raw.error()));
    return defaults_with_stored_keys(folder, keychain, now_ms);
  }

  auto parsed = json::parse(*raw);
  if (!parsed.ok()) {
    back_up_corrupt_text(dir, *raw);
    return defaults_with_stored_keys(folder, keychain, now_ms);
  }
  const bool legacy = is_legacy(*parsed);
  const bool onboarding_present = parsed->is_object() && parsed->find("onboarding") != nullptr;
  auto typed = read_preferences(*parsed);
  if (!typed.ok()) {
    back_up_corrupt_text(dir, *raw);
    return defaults_with_stored_keys(folder, keychain, now_ms);
  }
  StoredUserPreferences record = std::move(typed.value());

  const ApiCredentials plaintext = extract_profile_credentials(record.clientProfile);
  ApiCredentials merged = credential_store::load_credentials(folder, keychain);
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

  LoadedUserPreferences out{true, record};
  bool saved_ok = false;
  if (changed) {
    if (legacy) back_up_legacy_text(dir, *raw);
    StoredUserPreferences copy = record;
    hydrate_profile_credentials_in_memory(copy.clientProfile, merged);
    auto saved = save_preferences_internal(folder, copy, keychain);
    if (saved.ok()) {
      out.preferences = std::move(saved.value());
      saved_ok = true;
    }
  }
  if (!saved_ok) {
    hydrate_profile_credentials_in_memory(out.preferences.clientProfile, merged);
    out.preferences.clientProfile = canonical_profile(out.preferences.clientProfile);
  }
  // The vault as it now stands decides which keys in clear a backup may lose.
  secure_backups(dir, credential_store::load_credentials(folder, {}));
  return out;
}

support::Result<StoredUserPreferences> save_preferences_internal(support::JudgedFolder folder,
                                                                 const StoredUserPreferences& input,
                                                                 const credential_store::KeychainUse& keychain,
                                                                 BlankKeys blanks) {
  StoredUserPreferences record = sanitized(input);
  const json::Value* model_settings = model_settings_of(record.clientProfile);
  const ApiCredentials keys =
      keys_to_store(model_settings, credential_store::read_vault(folder, keychain).keys, blanks);

  StoredUserPreferences for_file = record;
  if (json::Value* ms = for_file.clientProfile.is_object() ? for_file.clientProfile.find("modelSettings") : nullptr;
      ms && ms->is_object()) {
    for (std::string_view key : {"deepseekApiKey", "customApiKey"})
      if (json::Value* k = ms->find(key)) *k = json::Value("");
  }
  // Everything that can be judged before a file is touched is judged first: a failed save leaves
  // the vault and the preferences file as they were.
  const std::string text = to_pretty_json(for_file);
  if (text.size() > kPreferencesSizeLimit) return support::fail(std::string(kTooLargeText));

  if (auto prepared = folder.prepare(); !prepared.ok()) return support::fail(prepared.error());
  const std::filesystem::path& dir = folder.path();

  // The record first: a save that cannot be written (a full disk) names the preferences file, not
  // the vault that every save with model settings rewrites too.
  auto staged = support::StagedFile::stage(dir / kPreferencesFileName, text, publish_options());
  if (!staged.ok()) return support::fail(staged.error().message());
  std::optional<credential_store::PendingVault> vault;
  if (model_settings) {
    auto prepared = credential_store::prepare_vault(folder, keys, keychain);
    if (!prepared.ok()) return support::fail(prepared.error());
    if (prepared->has_value()) vault.emplace(std::move(**prepared));
  }
  if (vault) {
    if (auto committed = vault->commit(); !committed.ok()) return support::fail(committed.error());
  }
  if (auto published = staged->commit(); !published.ok()) {
    if (vault) vault->roll_back();
    return support::fail(published.error().message());
  }
  if (vault) vault->finish();
  // Files an older version left readable to others lose that with this save.
  support::restrict_contents_to_owner(dir);

  hydrate_profile_credentials_in_memory(record.clientProfile, keys);
  record.clientProfile = canonical_profile(record.clientProfile);
  return record;
}

}  // namespace kivo::user_settings
