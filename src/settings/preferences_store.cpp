/*
 * Runs every load and commit of the preferences under the slot's writer mutex, so none can
 * interleave with another. A commit edits a copy, saves it and then publishes the result in
 * memory. Deferred requests queue by name under a separate mutex, and a single worker feeds them
 * through that same commit path.
 */
#include "settings/preferences_store.hpp"

#include "platform/platform.hpp"

namespace kivo::user_settings {

support::Result<StoredUserPreferences> commit_preferences(const PreferencesSlot& slot, const PreferencesChange& change,
                                                          BlankKeys blanks) {
  // Resolved before the lock, so a bad folder fails without waiting for another writer.
  auto dir = config_dir(*slot.platform);
  if (!dir.ok()) return support::fail(dir.error());
  std::lock_guard<std::mutex> turn(*slot.writer);
  auto record = slot.record->get();
  // A holder that failed leaves nothing trustworthy to build on.
  if (!record) return support::fail(std::string(support::kPoisonedLockText));
  change(*record);
  auto saved = save_preferences_internal(*dir, *record, keychain_use(*slot.platform), blanks);
  if (!saved.ok()) return saved;
  // Flag and record change under the writer lock, so load_unless_persisted cannot look between the
  // two. What is published is the record the save returned, not the edited copy.
  slot.persisted->store(true);
  (void)slot.record->set(*saved);
  return saved;
}

support::Result<LoadedUserPreferences> load_unless_persisted(const PreferencesSlot& slot, std::uint64_t now_ms) {
  std::lock_guard<std::mutex> turn(*slot.writer);
  if (slot.persisted->load()) {
    // If the record cannot be read despite the flag, control falls through to the file.
    if (auto newer = slot.record->get()) return LoadedUserPreferences{true, std::move(*newer)};
  }
  auto dir = config_dir(*slot.platform);
  if (!dir.ok()) return support::fail(dir.error());
  LoadedUserPreferences loaded = load_preferences_internal(*dir, keychain_use(*slot.platform), now_ms);
  // Without a file the flag stays clear and the shared record untouched, so the next call reads
  // the disk again.
  if (loaded.existsOnDisk) {
    slot.persisted->store(true);
    (void)slot.record->set(loaded.preferences);
  }
  return loaded;
}

DeferredPreferencesCommits::DeferredPreferencesCommits(platform::Platform platform, PreferencesSlot slot,
                                                       std::weak_ptr<void> owner)
    : platform_(std::make_unique<platform::Platform>(platform)), slot_(slot), owner_(std::move(owner)) {
  // The slot now points at this object's own platform copy; its other pointers still belong to the
  // owner.
  slot_.platform = platform_.get();
}

void DeferredPreferencesCommits::request(std::string name, PreferencesChange change) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool replaced = false;
    for (auto& [pending_name, pending_change] : pending_) {
      if (pending_name != name) continue;
      // A replacement keeps its place in the queue: A, B, then a new A commits as new A, B.
      pending_change = std::move(change);
      replaced = true;
    }
    if (!replaced) pending_.emplace_back(std::move(name), std::move(change));
    if (worker_running_) return;  // the running worker picks the newest change up
    worker_running_ = true;
  }
  auto self = shared_from_this();
  // The strong reference travels with the thread's closure and keeps the slot's targets alive
  // while it drains.
  std::shared_ptr<void> keep = owner_.lock();
  if (platform_->scheduler.spawn_thread("kivo-prefs-save", [self, keep] { self->drain(); }).ok()) return;
  drain();
}

bool DeferredPreferencesCommits::busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !pending_.empty() || worker_running_;
}

void DeferredPreferencesCommits::drain() {
  for (;;) {
    std::vector<std::pair<std::string, PreferencesChange>> changes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The empty check and the clearing of the flag share one lock. A request therefore either
      // lands in the queue before this check or finds the flag clear and starts a worker.
      if (pending_.empty()) {
        worker_running_ = false;
        return;
      }
      // Swapping the queue out lets the save run without mutex_, so request() does not wait for
      // the disk.
      changes.swap(pending_);
    }
    // A failed save is retried with the next request; nothing waits for this one.
    (void)commit_preferences(slot_, [&](StoredUserPreferences& record) {
      for (auto& entry : changes) entry.second(record);
    });
  }
}

}  // namespace kivo::user_settings
