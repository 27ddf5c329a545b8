#include "app/perch/perch_preferences.hpp"

#include <mutex>
#include <utility>

#include "shell/preference_writes.hpp"

namespace kivo::lib {
namespace {

std::shared_ptr<user_settings::DeferredPreferencesCommits> deferred_commits(AppHandle& app) {
  auto slot = app.state().deferred_preferences.lock();
  if (slot.poisoned()) return nullptr;
  // A commit in flight keeps the state alive; the state holding it does not.
  if (!*slot)
    *slot = std::make_shared<user_settings::DeferredPreferencesCommits>(
        app.platform(), preferences_slot(app), std::weak_ptr<SharedAppState>(app.shared_state()));
  return *slot;
}

}  // namespace

void apply_perch_preferences(AppHandle& app, const user_settings::StoredUserPreferences& prefs) {
  auto activity = app.state().activity.lock();
  if (activity.poisoned()) return;
  // A probe running on a copy of the controller must not put the old switch back.
  activity->bump_generation();
  auto& perch = activity->perch();
  perch.set_perching_enabled(prefs.autoPerchEnabled);
  if (!prefs.preferredRimRatios.empty()) perch.import_preferred_rim_ratios(prefs.preferredRimRatios);
  activity->sync_perching_flag(app.platform().clock().now());
}

void persist_preferred_rim_ratios_async(AppHandle& app, std::map<std::string, double> ratios) {
  auto commits = deferred_commits(app);
  if (!commits) return;
  commits->request("preferredRimRatios", [ratios = std::move(ratios)](user_settings::StoredUserPreferences& p) {
    p.preferredRimRatios = ratios;
  });
}

void persist_auto_perch_enabled(AppHandle& app, bool enabled, const std::function<void()>& switch_now) {
  // One switch at a time across the controller and the file: two quick toggles cannot leave the
  // controller on the one and the file on the other.
  static std::mutex turn;
  std::lock_guard<std::mutex> lock(turn);
  if (switch_now) switch_now();
  // Saved here, on the command's blocking thread; a failure keeps the previous file and the
  // switch the user sees, as before.
  (void)commit_and_tell_pages(app, [enabled](user_settings::StoredUserPreferences& p) { p.autoPerchEnabled = enabled; });
}

}  // namespace kivo::lib
