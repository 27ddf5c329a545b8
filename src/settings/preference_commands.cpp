#include "settings/preference_commands.hpp"

#include "platform/platform.hpp"
#include "settings/preferences_json.hpp"
#include "support/unicode.hpp"

namespace kivo::user_settings {
namespace {

void send_audio(const PreferencesHost& host, const audio_engine::AudioSettings& settings) {
  if (host.send_audio_settings) host.send_audio_settings(audio_engine::sanitize_volumes(settings));
}

void emit_updated(const PreferencesHost& host, const StoredUserPreferences& saved) {
  if (host.emit) host.emit(kPreferencesUpdatedEvent, json::encode(saved));
}

// Stores a saved record unless the lock is poisoned (then memory keeps its old content).
void store(const PreferencesHost& host, const StoredUserPreferences& saved) { (void)host.preferences->set(saved); }

// Copy out, change, save without the lock, store back, announce.
template <class Change>
support::Result<StoredUserPreferences> save_changed_copy(const PreferencesHost& host, Change&& change) {
  auto dir = config_dir(*host.platform);
  if (!dir.ok()) return support::fail(dir.error());
  auto current = host.preferences->get();
  if (!current) return support::fail(std::string(support::kPoisonedLockText));
  change(*current);
  auto saved = save_preferences_internal(*dir, *current, keychain_use(*host.platform));
  if (!saved.ok()) return support::fail(saved.error());
  host.prefs_persisted->store(true);
  store(host, *saved);
  emit_updated(host, *saved);
  return saved;
}

std::uint64_t now_ms(const PreferencesHost& host) {
  return static_cast<std::uint64_t>(host.platform->clock().unix_ms_now());
}

}  // namespace

support::Result<LoadedUserPreferences> get_user_preferences(const PreferencesHost& host) {
  if (host.prefs_persisted->load()) {
    auto current = host.preferences->get();
    if (!current) return support::fail(std::string(support::kPoisonedLockText));
    return LoadedUserPreferences{true, std::move(*current)};
  }
  auto dir = config_dir(*host.platform);
  if (!dir.ok()) return support::fail(dir.error());
  LoadedUserPreferences loaded = load_preferences_internal(*dir, keychain_use(*host.platform), now_ms(host));
  if (loaded.existsOnDisk) {
    host.prefs_persisted->store(true);
    send_audio(host, loaded.preferences.audio);
    store(host, loaded.preferences);
  }
  return loaded;
}

support::Result<StoredUserPreferences> save_user_preferences(const PreferencesHost& host,
                                                             StoredUserPreferences incoming) {
  auto dir = config_dir(*host.platform);
  if (!dir.ok()) return support::fail(dir.error());
  {
    auto current = host.preferences->lock();
    if (!current.poisoned()) {
      if (incoming.preferredRimRatios.empty() && !current->preferredRimRatios.empty())
        incoming.preferredRimRatios = current->preferredRimRatios;
      if (support::trim_white_space(incoming.installClientId).empty())
        incoming.installClientId = current->installClientId;
      if (incoming.onboarding.updatedAtMs == 0 && current->onboarding.updatedAtMs != 0)
        incoming.onboarding = current->onboarding;
      // The page holds a copy of the counters that may be stale by now.
      incoming.magicOptimize.stats = current->magicOptimize.stats;
    }
  }
  // Before a record came from the file, the page's first record holds whatever it had, not keys
  // the user emptied: blanks then keep the stored keys.
  const BlankKeys blanks = host.prefs_persisted->load() ? BlankKeys::Clear : BlankKeys::Keep;
  auto saved = save_preferences_internal(*dir, incoming, keychain_use(*host.platform), blanks);
  if (!saved.ok()) return support::fail(saved.error());

  host.prefs_persisted->store(true);
  send_audio(host, saved->audio);
  if (host.apply_to_activity) host.apply_to_activity(*saved);
  store(host, *saved);
  if (host.apply_after_store) host.apply_after_store(*saved);
  emit_updated(host, *saved);
  return saved;
}

OnboardingState get_onboarding_state(const PreferencesHost& host) {
  auto current = host.preferences->lock();
  if (current.poisoned()) return OnboardingState{};
  return current->onboarding;
}

support::Result<OnboardingState> set_onboarding_status(const PreferencesHost& host, std::string_view status) {
  const std::string_view word = support::trim_white_space(status);
  OnboardingState next;
  if (word == "completed") {
    next = {OnboardingStatus::Completed, std::string(kCompletedVersion), 0};
  } else if (word == "skipped") {
    next = {OnboardingStatus::Skipped, std::string(kCompletedVersion), 0};
  } else if (word == "pending") {
    next = {OnboardingStatus::Pending, std::nullopt, 0};
  } else {
    return support::fail("无效的引导状态: " + std::string(status));
  }
  next.updatedAtMs = now_ms(host);
  auto saved = save_changed_copy(host, [&](StoredUserPreferences& p) { p.onboarding = next; });
  if (!saved.ok()) return support::fail(saved.error());
  return saved->onboarding;
}

support::Result<StoredUserPreferences> set_release_channel(const PreferencesHost& host, std::string_view channel) {
  auto parsed = release_channel_from_name(channel);
  if (!parsed) return support::fail("无效的更新通道: " + std::string(channel));
  return save_changed_copy(host, [&](StoredUserPreferences& p) { p.releaseChannel = *parsed; });
}

}  // namespace kivo::user_settings
