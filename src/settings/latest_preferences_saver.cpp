/*
 * Merges save requests into one loop, with two flags under one mutex: dirty_ means a save is owed,
 * worker_running_ means a loop will see it.
 */
#include "settings/latest_preferences_saver.hpp"

#include "platform/platform.hpp"
#include "settings/preferences_file.hpp"

namespace kivo::user_settings {

LatestPreferencesSaver::LatestPreferencesSaver(platform::Platform platform,
                                               std::shared_ptr<support::Guarded<StoredUserPreferences>> preferences)
    : platform_(std::make_unique<platform::Platform>(platform)), preferences_(std::move(preferences)) {}

void LatestPreferencesSaver::request_save() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_ = true;
    if (worker_running_) return;  // the running worker picks the newest record up
    worker_running_ = true;
  }
  auto self = shared_from_this();
  if (platform_->scheduler.spawn_thread("kivo-prefs-save", [self] { self->drain(); }).ok()) return;
  drain();
}

bool LatestPreferencesSaver::busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_ || worker_running_;
}

void LatestPreferencesSaver::drain() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The test and the clearing of worker_running_ share one lock, so a request arrives either
      // before the test and is written, or afterwards and starts a new worker.
      if (!dirty_) {
        worker_running_ = false;
        return;
      }
      // Cleared before the record is copied, so a request made during the write brings another
      // pass.
      dirty_ = false;
    }
    // A holder that failed leaves nothing trustworthy to write.
    auto record = preferences_->get();
    if (!record) continue;
    (void)save_preferences(*platform_, *record);
  }
}

}  // namespace kivo::user_settings
