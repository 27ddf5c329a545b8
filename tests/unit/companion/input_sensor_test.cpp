// The keystroke sensor on an injected clock.
#include <gtest/gtest.h>

#include "companion/input_sensor.hpp"
#include "support/json_writer.hpp"

namespace kivo::input_sensor {
namespace {

using namespace std::chrono_literals;
using S = BaseActivityState;

// Samples and ticks both take their time from this clock. keys() does not move it, so several
// calls happen at one instant; step() does.
struct SensorFixture : ::testing::Test {
  support::ManualClock clock;
  KeystrokeSensor sensor{clock.now()};

  std::uint32_t keys(std::uint32_t count, bool modifiers = false) {
    return sensor.tick_fast_45ms(KeyCounterSample{count, modifiers}, clock.now());
  }
  ActivitySnapshot step(float dt = 0.45f, std::optional<std::int64_t> clipboard = std::nullopt) {
    // The clock moves by the same dt that the tick is told, so the two ways of measuring time
    // agree.
    clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(dt)));
    return sensor.tick_state_450ms(clipboard, clock.now(), dt);
  }
};

TEST_F(SensorFixture, KeySamplesCountDeltasButNotBaselinesJumpsModifiersOrOwnKeys) {
  struct Case {
    std::uint32_t count;
    bool modifiers;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {100, false, 0},  // the first sample only sets the baseline
      {163, false, 63}, {227, false, 0},  // a jump of 64 counts nothing
      {232, true, 0},   {235, false, 0},  // Command held now or in the previous sample
      {238, false, 3},
  };
  // The order matters, as each sample is compared with the one before. A sample that counts
  // nothing still moves the baseline: 235 gives 0, and 238 then gives 3, not 11.
  for (const auto& c : cases) EXPECT_EQ(keys(c.count, c.modifiers), c.expected) << c.count;
  EXPECT_EQ(keys(0xFFFFFFFFu - 1), 0u);  // backwards: a huge wrapping difference
  // From 0xFFFFFFFE to 1 is 3 steps in unsigned arithmetic.
  EXPECT_EQ(keys(1), 3u) << "the counter wraps";

  sensor.mark_self_synthetic_keys(500ms, clock.now());
  sensor.mark_self_synthetic_keys(100ms, clock.now());  // never shortens
  clock.advance(200ms);
  // 200 ms in, still inside the 500 ms window. Had the second call cut it to 100 ms, these 4 keys
  // would count.
  EXPECT_EQ(keys(5), 0u);
  clock.advance(301ms);
  // 501 ms after the mark. Only 7 - 5 counts, so the ignored sample had moved the baseline.
  EXPECT_EQ(keys(7), 2u);
}

TEST_F(SensorFixture, ClipboardCopiesAreTheUsersUnlessMarkedOwnWithin1800ms) {
  EXPECT_FALSE(step(0.45f, 10).clipboard_just_copied);  // baseline
  EXPECT_TRUE(step(0.45f, 11).clipboard_just_copied);
  EXPECT_FALSE(step(0.45f, -1).clipboard_just_copied);  // unavailable: baseline kept
  EXPECT_TRUE(step(0.45f, 12).clipboard_just_copied);

  sensor.mark_self_copy(clock.now());
  // 1.0 s after the mark, inside the 1.8 s window; the next step, at 2.0 s, is past it.
  const auto own = step(1.0f, 13);
  EXPECT_FALSE(own.clipboard_just_copied);
  EXPECT_LT(own.idle_secs, 0.01f) << "an own copy still counts as activity";
  EXPECT_TRUE(step(1.0f, 14).clipboard_just_copied);
}

TEST_F(SensorFixture, TypingDancesAfter12sThenCoolsDownAndIdles) {
  keys(0);
  EXPECT_EQ(keys(1), 1u);
  EXPECT_EQ(sensor.state(), S::Typing);
  // A key every 0.45 s for 12 s: sustained typing reaches 12 s.
  for (int i = 0; i < 27 && sensor.state() == S::Typing; ++i) {
    // 27 rounds of 0.45 s are 12.15 s and 26 only 11.7 s, so 27 is the fewest that cover 12 s. The
    // count goes on from 1 as 2 + i, one new key a round.
    step();
    keys(2 + i);
  }
  EXPECT_EQ(sensor.state(), S::Dancing);
  step(1.0f);
  step(1.0f);
  step(1.0f);
  EXPECT_EQ(sensor.state(), S::Cooldown);
  step(1.5f);
  EXPECT_EQ(sensor.state(), S::Idle);
}

TEST_F(SensorFixture, IdleFidgetsThenGetsSleepyAndPointerMotionWakesIt) {
  step(1.0f);
  for (int i = 0; i < 30 && sensor.state() != S::Fidget; ++i) step(1.0f);
  EXPECT_EQ(sensor.state(), S::Fidget) << "the first fidget comes 26 s after a fresh start";
  step(2.0f);
  EXPECT_EQ(sensor.state(), S::Idle);
  for (int i = 0; i < 70; ++i) step(1.0f);
  EXPECT_EQ(sensor.state(), S::Sleepy);
  // The first sample gives the second one something to differ from.
  sensor.apply_pointer(PointerCounterSample{0, 0}, clock.now());
  sensor.apply_pointer(PointerCounterSample{0, 40}, clock.now());
  step(0.45f);
  EXPECT_EQ(sensor.state(), S::Idle);
}

TEST_F(SensorFixture, PerchingForcesPeekingAndStrikesAlternateHandsWithAFloorOf30Kpm) {
  keys(0);
  keys(4);
  EXPECT_EQ(sensor.set_perching_active(true, clock.now()), S::Peeking);
  // New keys would normally mean Typing; while perching they leave the state alone.
  keys(6);
  EXPECT_EQ(sensor.state(), S::Peeking);
  EXPECT_EQ(sensor.set_perching_active(false, clock.now()), S::Idle);

  const auto first = sensor.desktop_strike(7);
  const auto second = sensor.desktop_strike(8);
  EXPECT_TRUE(first.left_hand);
  EXPECT_FALSE(second.left_hand);
  EXPECT_EQ(first.seq, 7u);
  // No state tick has run in this test, so the average has had no chance to rise and the floor
  // shows.
  EXPECT_EQ(first.kpm, 30.0f);
}

TEST_F(SensorFixture, IdleMsIsCappedAtADayAndSlowKpmDropsToZero) {
  clock.advance(std::chrono::hours(48));
  EXPECT_EQ(sensor.idle_ms(clock.now()), 86'400'000u);

  KeystrokeSensor fresh(clock.now());
  fresh.record_pulses(1, clock.now());
  auto s = fresh.tick_state_450ms(std::nullopt, clock.now(), 1.0f);  // 0.3 * 60 = 18 kpm
  EXPECT_FLOAT_EQ(s.ewma_kpm, 18.0f);
  // With a weight of 0.3 for new pulses, an empty tick keeps 0.7 of the average. 18 * 0.7^7 is
  // about 1.48, the first value under 1.5, so eight ticks are enough.
  for (int i = 0; i < 8; ++i) s = fresh.tick_state_450ms(std::nullopt, clock.now(), 1.0f);
  EXPECT_EQ(s.ewma_kpm, 0.0f) << "below 1.5 with no new pulses it drops to zero";
}

TEST(ActivityRecords, TimedJsonKeepsThePagesKeyOrder) {
  ActivitySnapshot s{12.3f, S::Dancing, 4.5f, 0.25f, true};
  // The float must be written as 12.3, not with the extra digits it gains when widened to double.
  EXPECT_EQ(json::write(to_json(s, 99)),
            R"({"ewmaKpm":12.3,"state":"dancing","sustainedTypingSecs":4.5,"idleSecs":0.25,"clipboardJustCopied":true,"observedAtMs":99})");
  EXPECT_EQ(json::write(to_json(KeyStrikeEvent{false, 3, 30.0f, S::Peeking}, 5)),
            R"({"hand":"right","seq":3,"kpm":30.0,"state":"peeking","observedAtMs":5})");
  // 0.25 is exact in binary, so this is a true tie: it goes up to 0.3, not to the even 0.2.
  EXPECT_EQ(round_one_decimal(0.25f), 0.3f);
}

}  // namespace
}  // namespace kivo::input_sensor
