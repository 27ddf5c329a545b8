#pragma once
// Background saves of the live preferences record for writers that change one member and must
// not wait for the disk (the auto-perch switch, the rim positions). A writer changes the record
// under its lock and asks for a save; one worker at a time copies the newest record and writes it,
// so an older copy can never land after a newer one, and a burst of requests costs one or two
// writes.
#include <memory>
#include <mutex>

#include "settings/user_preferences.hpp"
#include "support/guarded.hpp"

namespace kivo::platform {
struct Platform;
}

namespace kivo::user_settings {

class LatestPreferencesSaver : public std::enable_shared_from_this<LatestPreferencesSaver> {
 public:
  // The record is shared so that a save still running never outlives it.
  LatestPreferencesSaver(platform::Platform platform,
                         std::shared_ptr<support::Guarded<StoredUserPreferences>> preferences);

  // Never blocks on the disk; when no thread can be started the save runs on the caller instead
  // of being lost.
  void request_save();
  // Whether a save is pending or being written (for tests).
  bool busy();

 private:
  void drain();

  std::unique_ptr<platform::Platform> platform_;
  std::shared_ptr<support::Guarded<StoredUserPreferences>> preferences_;
  std::mutex mutex_;
  bool dirty_ = false;
  bool worker_running_ = false;
};

}  // namespace kivo::user_settings
