/*
 * Gives native code one route for changing stored preferences: the shared state is wrapped as a
 * slot, the change is committed through it, and the pages hear of the result.
 */
#include "shell/preference_writes.hpp"

#include "settings/preference_commands.hpp"
#include "settings/preferences_json.hpp"

namespace kivo::lib {

user_settings::PreferencesSlot preferences_slot(AppHandle& app) {
  SharedAppState& state = app.state();
  // The slot holds pointers into the shared state, so it must not outlive it.
  return {&app.platform(), &state.preferences, &state.prefs_persisted, &state.preferences_writer};
}

support::Result<user_settings::StoredUserPreferences> commit_and_tell_pages(AppHandle& app,
                                                                            const user_settings::PreferencesChange& change) {
  auto saved = user_settings::commit_preferences(preferences_slot(app), change);
  // The event carries the full saved preferences, not just the change; a failed emit does not undo
  // the save.
  if (saved.ok()) (void)app.emit(user_settings::kPreferencesUpdatedEvent, json::encode(saved.value()));
  return saved;
}

}  // namespace kivo::lib
