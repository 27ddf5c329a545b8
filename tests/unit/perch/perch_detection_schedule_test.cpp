// When full detection and the fast rim check run, and what they ask the detector.
#include "perch_fixture.hpp"

namespace kivo::window_perch::perch_test {
namespace {

// Drives observe_frame by hand and counts the requests that reach the scripted detector. Docking
// first gives the controller a home to fly from.
struct Schedule : ControllerFixture {
  void SetUp() override { dock(); }
  // observe_frame with (typed, slow, second slow, foreground changed).
  void frame(bool typed, bool slow, bool second_slow = false, bool changed = false, ForegroundTarget fg = foreground()) {
    pc.observe_frame(detector, fg, now(), typed, slow, second_slow, changed);
  }
  std::size_t runs() const { return detector.requests.size(); }
};

// All frames fall on the same instant, so the run for the typed frame shows that typing does not
// wait for the detection period.
TEST_F(Schedule, WithoutAPerchOnlyTypingOrTheSecondSlowTickDetects) {
  frame(false, false);
  frame(false, true);
  EXPECT_EQ(runs(), 0u);
  frame(false, true, true);
  ASSERT_EQ(runs(), 1u);
  // Nothing typed, nothing held, no click: only known applications, no top fallback.
  EXPECT_TRUE(detector.requests[0].require_known_app);
  EXPECT_FALSE(detector.requests[0].top_fallback);
  frame(true, false);  // typing skips the period
  ASSERT_EQ(runs(), 2u);
  EXPECT_FALSE(detector.requests[1].require_known_app);
}

// The period lies above 100 ms and at or below 200 ms: the slow tick at 100 ms is refused, the one
// at 200 ms runs. The last frame runs with no time passed at all.
TEST_F(Schedule, DetectionIsThrottledToItsPeriod) {
  detector.next_default = found(box_target());
  frame(true, false);
  ASSERT_TRUE(pc.perched());
  advance(100ms);
  frame(false, true);  // slow tick while perched, 100 ms after the last detection
  EXPECT_EQ(runs(), 1u);
  advance(100ms);
  frame(false, true);
  EXPECT_EQ(runs(), 2u);
  // The held target's window gives the top fallback.
  EXPECT_TRUE(detector.requests[1].top_fallback);
  EXPECT_EQ(detector.requests[1].previous_box, (BoxInWindow{*box_target().box, kWindow}));
  frame(false, true, false, true);  // a foreground change skips the period
  EXPECT_EQ(runs(), 3u);
}

// A single slow tick without a perch does not detect, as the first test shows, so here the click
// causes the run. The point 400, 520 lies inside the box of 300 to 900 by 500 to 580.
TEST_F(Schedule, AClickOnTheSlowTickIsMatchedWithTheBoxItHit) {
  detector.click = ScreenPoint{400, 520};
  detector.next_default = found(box_target(), 75);
  frame(false, true);
  ASSERT_EQ(runs(), 1u);
  EXPECT_EQ(detector.requests[0].click, (ScreenPoint{400, 520}));
  EXPECT_FALSE(detector.requests[0].require_known_app);
  EXPECT_TRUE(pc.perched()) << "a click inside the box is a sign of work";
  EXPECT_FALSE(pc.pending_click.has_value());
}

// Runs fall at 0 and 38 ms; the frame at 58 ms is only 20 ms after the last and is skipped. At
// 1558 ms the click is too old, so it is dropped without another detection.
TEST_F(Schedule, PendingClickWaitsThenExpires) {
  pc.note_external_click(now(), 400, 520);
  detector.next_default = nothing();
  frame(false, false);  // a waiting click and no target: detect on every 38 ms
  advance(38ms);
  frame(false, false);
  advance(20ms);
  frame(false, false);
  EXPECT_EQ(runs(), 2u);
  EXPECT_TRUE(detector.requests[0].rescan) << "a click with nothing held asks for a rescan";
  EXPECT_FALSE(detector.requests[1].rescan) << "at most once per 1.4 s";
  advance(1500ms);
  frame(false, false);
  EXPECT_EQ(runs(), 2u);
  EXPECT_FALSE(pc.pending_click.has_value());
}

TEST_F(Schedule, PendingClickOfAnotherWindowIsDropped) {
  pc.note_external_click(now(), 400, 520);
  // The click arrives without a window; the first frame ties it to the window in front, here 77.
  // Window 78 in the next frame then no longer fits.
  frame(false, false, false, false, foreground(kWindow));
  ASSERT_TRUE(pc.pending_click.has_value());
  EXPECT_TRUE(pc.pending_click->window_known);
  advance(50ms);
  frame(false, false, false, false, foreground(kWindow + 1));
  EXPECT_FALSE(pc.pending_click.has_value());
}

TEST_F(Schedule, NothingIsDetectedDuringQuietDragOrPanel) {
  pc.on_user_manual_drag(now(), 500, 500);
  frame(true, true, true, true);
  EXPECT_EQ(runs(), 0u);
  // An invalid tracker takes a fresh reading first, so clicks made during the quiet time are not
  // reported afterwards.
  EXPECT_FALSE(pc.click_tracker.valid);
  advance(1200ms);
  frame(true, true, true, true);
  EXPECT_EQ(runs(), 1u);
  pc.set_suspended(true, now());
  // A full second rules out the detection period as the reason; only the suension blocks the run.
  advance(1s);
  frame(true, true, true, true);
  EXPECT_EQ(runs(), 1u);
}

// The limit guards against the end of the drag itself: at 259 ms the click leaves the quiet time
// alone, at 260 ms the same click ends it.
TEST_F(Schedule, OutsideClickEndsTheQuietTimeOnlyAfter260ms) {
  pc.on_user_manual_drag(now(), 500, 500);
  advance(259ms);
  pc.note_external_click(now(), 10, 10);
  EXPECT_TRUE(pc.quiet_until.has_value());
  advance(1ms);
  pc.note_external_click(now(), 10, 10);
  EXPECT_FALSE(pc.quiet_until.has_value());
}

TEST_F(Schedule, FastRimUsesTheCachedComposerAndFallsBackOnlyWhenForced) {
  perch_by_typing();
  advance(1s);
  // The box top moves from 500 to 540, so perch_y goes from 328 to 368.
  auto moved = box_target("Chat", 540);
  ProbeOutcome fast;
  fast.window = kWindow;
  fast.target = moved;
  detector.fast_answer = fast;
  pc.observe_fast_rim(detector, foreground(), now(), true, false);
  ASSERT_EQ(detector.fast_calls.size(), 1u);
  EXPECT_TRUE(detector.fast_calls[0]) << "sticky: same window";
  EXPECT_EQ(pc.target->perch_y, moved.perch_y) << "follows the box";
  advance(10ms);
  pc.observe_fast_rim(detector, foreground(), now(), true, false);
  EXPECT_EQ(detector.fast_calls.size(), 1u) << "28 ms apart";
  pc.observe_fast_rim(detector, foreground(), now(), true, true);
  EXPECT_EQ(detector.fast_calls.size(), 2u) << "the observer's change forces it";

  // Without a cached answer an ordinary tick gives up, while a forced one pays for a full
  // detection. The count is still 0 before that, because perch_by_typing hands its outcome
  // straight to the controller.
  detector.fast_answer.reset();
  advance(30ms);
  pc.observe_fast_rim(detector, foreground(), now(), true, false);
  EXPECT_EQ(runs(), 0u);
  pc.observe_fast_rim(detector, foreground(), now(), true, true);
  ASSERT_EQ(runs(), 1u);
  EXPECT_FALSE(detector.requests[0].require_known_app);
  EXPECT_TRUE(detector.requests[0].top_fallback);
}

}  // namespace
}  // namespace kivo::window_perch::perch_test
