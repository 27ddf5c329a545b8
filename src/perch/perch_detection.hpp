#pragma once
// Where the pet could sit in the frontmost foreign window: the full detection (terminals and, on
// request, unknown applications ruled out; the focused input-box query; the perch point), the cheap
// re-check of the cached composer, and the detector the observation rules call.
#include <optional>
#include <string_view>

#include "perch/ax_reader.hpp"
#include "perch/cached_composer.hpp"
#include "perch/perch_detector.hpp"
#include "perch/perch_records.hpp"

namespace kivo::window_perch {

// Whether an owner name belongs to a known chat, editor or browser application.
bool is_known_perch_app(std::string_view owner_name);

ProbeOutcome detect_best_perch_target(const AxReader& r, PerchAxState& state, const ForegroundTarget& foreground,
                                      const DetectionRequest& request);

std::optional<ProbeOutcome> probe_cached_composer_fast_path(const AxReader& r, PerchAxState& state,
                                                            const ForegroundTarget& foreground, bool top_fallback,
                                                            const std::optional<BoxInWindow>& previous_box);

// The detector over the platform's Accessibility and window list.
class AxPerchDetector final : public PerchDetector {
 public:
  AxPerchDetector(const ProbeServices& services, PerchAxState& state) : reader_(services), state_(state) {}

  ProbeOutcome detect_best_perch_target(const ForegroundTarget& foreground, const DetectionRequest& request) override;
  std::optional<ProbeOutcome> probe_cached_composer_fast_path(const ForegroundTarget& foreground, bool top_fallback,
                                                              const std::optional<BoxInWindow>& previous_box) override;
  std::optional<ScreenPoint> new_click_position(ClickTracker& tracker) override;

 private:
  AxReader reader_;
  PerchAxState& state_;
};

}  // namespace kivo::window_perch
