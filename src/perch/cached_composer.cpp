#include "perch/cached_composer.hpp"

namespace kivo::window_perch {

void CachedAxComposer::store(CachedComposerEntry entry) {
  std::lock_guard<std::mutex> g(mutex_);
  entry_ = std::move(entry);
}

std::optional<CachedComposerEntry> CachedAxComposer::get() const {
  std::lock_guard<std::mutex> g(mutex_);
  return entry_;
}

void CachedAxComposer::clear() {
  std::optional<CachedComposerEntry> dropped;
  {
    std::lock_guard<std::mutex> g(mutex_);
    dropped.swap(entry_);
  }
  // The element is released outside the lock: a backend may talk to its bus on release.
}

}  // namespace kivo::window_perch
