#include "app/perch_preferences.hpp"

#include <utility>

namespace kivo::lib {
namespace {

std::shared_ptr<user_settings::LatestPreferencesSaver> perch_saver(AppHandle& app) {
  auto slot = app.state().perch_prefs_saver.lock();
  if (slot.poisoned()) return nullptr;
  if (!*slot) {
    // The saver shares the state's ownership, so a save in flight never outlives the record.
    std::shared_ptr<support::Guarded<user_settings::StoredUserPreferences>> record(app.shared_state(),
                                                                                   &app.state().preferences);
    *slot = std::make_shared<user_settings::LatestPreferencesSaver>(app.platform(), std::move(record));
  }
  return *slot;
}

// Changes the record under its lock and asks for a save; a record whose holder failed is left
// alone and nothing is saved.
template <class Change>
void change_and_save(AppHandle& app, Change&& change) {
  {
    auto prefs = app.state().preferences.lock();
    if (prefs.poisoned()) return;
    change(*prefs);
  }
  if (auto saver = perch_saver(app)) saver->request_save();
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
  change_and_save(app, [&](user_settings::StoredUserPreferences& p) { p.preferredRimRatios = std::move(ratios); });
}

void persist_auto_perch_enabled(AppHandle& app, bool enabled) {
  change_and_save(app, [&](user_settings::StoredUserPreferences& p) { p.autoPerchEnabled = enabled; });
}

}  // namespace kivo::lib
