#include "settings/preference_commands.hpp"

#include <algorithm>

#include "platform/platform.hpp"
#include "settings/page_fields.hpp"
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

// Commits one command's change and announces the saved record.
support::Result<StoredUserPreferences> commit_and_announce(const PreferencesHost& host, const PreferencesChange& change,
                                                           BlankKeys blanks = BlankKeys::Keep) {
  auto saved = commit_preferences(slot_of(host), change, blanks);
  if (saved.ok()) emit_updated(host, *saved);
  return saved;
}

// What only the native side writes (the install id, the rim positions it learns, the statistics
// it counts) stays as stored whatever the page sends; an onboarding state the page never set is
// no change either.
void keep_native_fields(StoredUserPreferences& incoming, const StoredUserPreferences& current) {
  incoming.installClientId = current.installClientId;
  incoming.preferredRimRatios = current.preferredRimRatios;
  incoming.magicOptimize.stats = current.magicOptimize.stats;
  if (incoming.onboarding.updatedAtMs == 0 && current.onboarding.updatedAtMs != 0)
    incoming.onboarding = current.onboarding;
}

bool names(const std::optional<std::vector<std::string>>& changed, std::string_view field) {
  return std::find(changed->begin(), changed->end(), field) != changed->end();
}

std::uint64_t now_ms(const PreferencesHost& host) {
  return static_cast<std::uint64_t>(host.platform->clock().unix_ms_now());
}

}  // namespace

PreferencesSlot slot_of(const PreferencesHost& host) {
  return PreferencesSlot{host.platform, host.preferences, host.prefs_persisted, host.writer};
}

support::Result<LoadedUserPreferences> get_user_preferences(const PreferencesHost& host) {
  if (host.prefs_persisted->load()) {
    auto current = host.preferences->get();
    if (!current) return support::fail(std::string(support::kPoisonedLockText));
    return LoadedUserPreferences{true, std::move(*current)};
  }
  auto loaded = load_unless_persisted(slot_of(host), now_ms(host));
  if (loaded.ok() && loaded->existsOnDisk) send_audio(host, loaded->preferences.audio);
  return loaded;
}

support::Result<StoredUserPreferences> save_user_preferences(const PreferencesHost& host,
                                                             StoredUserPreferences incoming,
                                                             std::optional<std::vector<std::string>> changed,
                                                             bool if_absent) {
  if (if_absent && host.prefs_persisted->load()) {
    auto current = host.preferences->get();
    if (!current) return support::fail(std::string(support::kPoisonedLockText));
    return std::move(*current);
  }
  // Before a record came from the file, the page's first record holds whatever it had, not keys
  // the user emptied: blanks then keep the stored keys.
  const BlankKeys blanks = host.prefs_persisted->load() ? BlankKeys::Clear : BlankKeys::Keep;
  if (changed) {
    if (auto checked = check_page_fields(*changed); !checked.ok()) return support::fail(checked.error());
  }
  auto saved = commit_preferences(
      slot_of(host),
      [&](StoredUserPreferences& current) {
        // Another writer stored the first record since the check above (`persisted` only changes
        // under this turn): theirs stands.
        if (if_absent && host.prefs_persisted->load()) return;
        if (!changed) {
          keep_native_fields(incoming, current);
          current = std::move(incoming);
          return;
        }
        StoredUserPreferences edited = current;
        copy_page_fields(edited, incoming, *changed);
        // An onboarding state the page never set is no change.
        if (edited.onboarding.updatedAtMs == 0) edited.onboarding = current.onboarding;
        current = std::move(edited);
      },
      blanks);
  if (!saved.ok()) return support::fail(saved.error());

  send_audio(host, saved->audio);
  // The perch command switches the controller itself; a page's record only does so when the page
  // wrote the switch, so a save that merely carried it can never undo a newer switch.
  if (host.apply_to_activity && (!changed || names(changed, "autoPerchEnabled"))) host.apply_to_activity(*saved);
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
  auto saved = commit_and_announce(host, [&](StoredUserPreferences& p) { p.onboarding = next; });
  if (!saved.ok()) return support::fail(saved.error());
  return saved->onboarding;
}

support::Result<StoredUserPreferences> set_release_channel(const PreferencesHost& host, std::string_view channel) {
  auto parsed = release_channel_from_name(channel);
  if (!parsed) return support::fail("无效的更新通道: " + std::string(channel));
  return commit_and_announce(host, [&](StoredUserPreferences& p) { p.releaseChannel = *parsed; });
}

}  // namespace kivo::user_settings
