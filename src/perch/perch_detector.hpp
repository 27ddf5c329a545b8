#pragma once
// The detection the observation rules call: full detection of the best perch target in the
// foreground window, the cheap re-check of the cached composer, and the new-click reader. The real
// implementation reads other applications through Accessibility; tests script the outcomes.
#include <cstdint>
#include <optional>
#include <set>

#include "perch/perch_records.hpp"

namespace kivo::window_perch {

struct DetectionRequest {
  // Processes in which a composer was already found; the detector adds to it.
  std::set<std::int32_t>* found_composer_pids = nullptr;
  bool require_known_app = false;  // only applications from the known chat/editor/browser list
  bool top_fallback = false;       // may place the pet near the top of the window
  std::optional<BoxInWindow> previous_box;
  std::optional<ScreenPoint> click;  // a click of the user waiting to be matched with a box
  bool rescan = false;               // re-apply the tree-exposure flags even to a known process
};

class PerchDetector {
 public:
  virtual ~PerchDetector() = default;
  virtual ProbeOutcome detect_best_perch_target(const ForegroundTarget& foreground,
                                                const DetectionRequest& request) = 0;
  // Absent when it cannot answer (nothing cached for this window, the element is gone).
  virtual std::optional<ProbeOutcome> probe_cached_composer_fast_path(
      const ForegroundTarget& foreground, bool top_fallback, const std::optional<BoxInWindow>& previous_box) = 0;
  // A new left click of the real mouse since the last call, at the pointer; advances the tracker.
  virtual std::optional<ScreenPoint> new_click_position(ClickTracker& tracker) = 0;
};

}  // namespace kivo::window_perch
