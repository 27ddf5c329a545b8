/*
 * Supplies the shared test bench: a scripted detector, builders for outcomes and foreground
 * targets, and a fixture that holds one controller. Tests either hand an outcome straight to the
 * controller or let it ask the detector, which records each request. Time moves only through
 * advance, so limits can be tested to the millisecond.
 */
#pragma once
// A controller on a manual clock with a detector that answers from a script.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "perch/perch_controller.hpp"

namespace kivo::window_perch::perch_test {

using namespace std::chrono_literals;

class ScriptedDetector final : public PerchDetector {
 public:
  ProbeOutcome detect_best_perch_target(const ForegroundTarget&, const DetectionRequest& request) override {
    requests.push_back(request);
    // The pointer belongs to the caller and may dangle once the call is over, so the recorded copy
    // drops it.
    requests.back().found_composer_pids = nullptr;
    // Queued outcomes go out first, in order; after that next_default answers each call.
    if (outcomes.empty()) return next_default;
    ProbeOutcome o = outcomes.front();
    outcomes.pop_front();
    return o;
  }
  std::optional<ProbeOutcome> probe_cached_composer_fast_path(const ForegroundTarget&, bool top_fallback,
                                                              const std::optional<BoxInWindow>&) override {
    fast_calls.push_back(top_fallback);
    return fast_answer;
  }
  std::optional<ScreenPoint> new_click_position(ClickTracker& tracker) override {
    // Marks the tracker as read even when no click waits. A scripted click is handed out once and
    // then cleared.
    tracker.valid = true;
    auto c = click;
    click.reset();
    return c;
  }

  std::deque<ProbeOutcome> outcomes;
  ProbeOutcome next_default;
  std::optional<ProbeOutcome> fast_answer;
  std::optional<ScreenPoint> click;
  std::vector<DetectionRequest> requests;
  std::vector<bool> fast_calls;
};

inline constexpr std::uint32_t kWindow = 77;

// A 600-wide box at left 300, top 500 in window 77 of "Chat"; the pet sits on top of it.
inline DetectedRimTarget box_target(std::string app = "Chat", double top = 500, std::uint32_t window = kWindow) {
  DetectedRimTarget t;
  t.box = InputBox{300, 900, top, top + 80};
  t.window_number = window;
  t.app_name = std::move(app);
  t.source = RimSource::InputBox;
  t.perch_x = 506;
  // The pet stands 172 px above the box top: 500 gives 328. perch_x stays 506 for any top.
  t.perch_y = top - 172;
  return t;
}

inline ProbeOutcome found(DetectedRimTarget t, std::uint8_t score = 80) {
  ProbeOutcome o;
  // Must run before the move below, which may leave t emptied.
  o.window = t.window_number;
  o.target = std::move(t);
  o.probed = true;
  o.score = score;
  return o;
}

// Leaves probed unset, so this is a gap in the readings and not a certain absence.
inline ProbeOutcome nothing(std::optional<std::uint32_t> window = kWindow) {
  ProbeOutcome o;
  o.window = window;
  return o;
}

inline ForegroundTarget foreground(std::uint32_t window = kWindow, std::string app = "Chat", int pid = 4100) {
  ForegroundTarget fg;
  fg.frontmost_pid = pid;
  fg.window = ForegroundWindow{std::move(app), static_cast<std::int32_t>(window), 100, 100, 1200, 800};
  return fg;
}

struct ControllerFixture : ::testing::Test {
  support::ManualClock clock;
  PerchController pc;
  ScriptedDetector detector;

  support::Instant now() const { return clock.now(); }
  void advance(std::chrono::nanoseconds d) { clock.advance(d); }
  void dock(double x = 1200, double y = 640) { pc.set_home_logical_pos(x, y); }
  // Flies until the flight ends (at most 2 s of 8 ms ticks).
  void settle() {
    // Steps the flight but not the clock, so holds and time limits do not age while the pet flies.
    for (int i = 0; i < 250 && pc.flying(); ++i) pc.step_flight(0.008);
  }
  // Perches on the box through typing.
  void perch_by_typing(DetectedRimTarget t = box_target()) {
    pc.observe_probe_outcome_scored(found(t), true, 80, now(), true, std::nullopt);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(pc.perched());
    settle();
  }
};

}  // namespace kivo::window_perch::perch_test
