#pragma once
// The native writers of the stored preferences (the auto-perch switch, the rim positions, the magic
// consent, statistics and shortcut) change only the fields they own, through the one saver of
// settings/preferences_store.hpp that every writer, the pages' save included, goes through.
#include "shell/app_handle.hpp"
#include "settings/preferences_store.hpp"

namespace kivo::lib {

user_settings::PreferencesSlot preferences_slot(AppHandle& app);

// Commits the change and, once saved, tells the pages with "kivo://user-preferences-updated".
support::Result<user_settings::StoredUserPreferences> commit_and_tell_pages(AppHandle& app,
                                                                            const user_settings::PreferencesChange& change);

}  // namespace kivo::lib
