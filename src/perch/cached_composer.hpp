#pragma once
// The composer element the last successful query chose, kept so that the fast path can follow its
// geometry between full detections; plus the once-only set-up of the system-wide time-out. One
// instance per program, shared by the detector and the observer thread.
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/accessibility.hpp"

namespace kivo::window_perch {

struct CachedComposerEntry {
  platform::AxElement element;
  std::int32_t pid = 0;
  std::uint32_t window_number = 0;
};

class CachedAxComposer {
 public:
  void store(CachedComposerEntry entry);
  std::optional<CachedComposerEntry> get() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<CachedComposerEntry> entry_;
};

struct PerchAxState {
  CachedAxComposer composer;
  std::once_flag system_timeout_once;
};

}  // namespace kivo::window_perch
