#pragma once
// The one way the stored preferences change. Every writer (a page's save, the release channel,
// the onboarding status, the auto-perch switch, the rim positions, the magic consent, statistics
// and shortcut) hands commit_preferences a change of the fields it owns; the change is applied to
// the newest record and that record is saved. Writers take turns under one writer lock, held from
// the copy to the store, so each starts from what the previous one saved: no change is lost however
// the writers interleave, and neither the file nor memory ever goes back to an older record.
// Readers take only the record's own lock, which is never held across the disk.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "settings/preferences_file.hpp"
#include "settings/user_preferences.hpp"
#include "support/guarded.hpp"
#include "support/result.hpp"

namespace kivo::platform {
struct Platform;
}

namespace kivo::user_settings {

// Where the record lives; everything is owned by the caller (the shared application state).
struct PreferencesSlot {
  platform::Platform* platform = nullptr;  // configuration directory and keychain switch
  support::Guarded<StoredUserPreferences>* record = nullptr;
  std::atomic<bool>* persisted = nullptr;  // set once the record came from the file or was saved
  std::mutex* writer = nullptr;            // serialises the writers; readers never take it
};

using PreferencesChange = std::function<void(StoredUserPreferences&)>;

// Applies `change` to a copy of the newest record, saves it and stores the saved record. A failed
// save (or a record whose holder failed) changes nothing in memory.
support::Result<StoredUserPreferences> commit_preferences(const PreferencesSlot& slot, const PreferencesChange& change,
                                                          BlankKeys blanks = BlankKeys::Keep);

// Loads the file while nothing is persisted yet; a record found there becomes the record. Runs as a
// writer (a load may rewrite an older file): when a writer saved first, its record is newer and is
// answered instead, and the file is not read. Fails when the configuration folder, needed then,
// cannot be resolved or is not the user's own.
support::Result<LoadedUserPreferences> load_unless_persisted(const PreferencesSlot& slot, std::uint64_t now_ms);

// Commits for writers that must not wait for the disk (the rim positions the perch loop learns).
// A request replaces the pending change of the same name; one worker at a time commits every
// pending change in one save, so a burst of requests costs one or two writes.
class DeferredPreferencesCommits : public std::enable_shared_from_this<DeferredPreferencesCommits> {
 public:
  // `owner` (the holder of the slot's targets, which may hold this object too) is kept alive only
  // while a commit runs, so the two never keep each other alive.
  DeferredPreferencesCommits(platform::Platform platform, PreferencesSlot slot, std::weak_ptr<void> owner);

  // Never blocks on the disk; when no thread can be started the commit runs on the caller instead
  // of being lost.
  void request(std::string name, PreferencesChange change);
  // Whether a commit is pending or running (for tests).
  bool busy();

 private:
  void drain();

  std::unique_ptr<platform::Platform> platform_;
  PreferencesSlot slot_;
  std::weak_ptr<void> owner_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, PreferencesChange>> pending_;
  bool worker_running_ = false;
};

}  // namespace kivo::user_settings
