// Probing off the loop: the runner's thread, and taking the probed copy back into a controller the
// loop kept ticking.
#include <atomic>
#include <thread>

#include "perch/probe_runner.hpp"
#include "perch_fixture.hpp"
#include "eventually.hpp"

namespace kivo::window_perch::perch_test {
namespace {

// In these tests base is the controller as it was when the probe began, probed is the copy the
// probe worked on, and pc is the live one. A field that differs between base and probed comes from
// the probe; the rest stays as the loop left it.
struct ProbeMerge : ControllerFixture {
  void SetUp() override { dock(); }
};

TEST_F(ProbeMerge, APerchFoundByTheProbeFliesFromWhereThePetIsNow) {
  const PerchController base = pc;
  PerchController probed = base;
  probed.observe_probe_outcome_scored(found(box_target()), true, 80, now(), true, std::nullopt);
  // Meanwhile the loop strolled the pet and saw real input.
  pc.stroll_to(1100);
  pc.note_real_input(now());
  // The copy began its flight from the old position. The merge has to start it at the live one,
  // (1100, 640), or the pet would jump back before flying.
  pc.merge_probe(base, probed);
  ASSERT_TRUE(pc.perched());
  EXPECT_EQ(pc.flight_to, (ScreenPoint{506, 328}));
  EXPECT_EQ(pc.flight_from, (ScreenPoint{1100, 640}));
  EXPECT_EQ(pc.home, (ScreenPoint{1100, 640})) << "the loop's stroll stays";
  EXPECT_EQ(pc.last_real_input, now());
  EXPECT_EQ(pc.cached_input_box, probed.cached_input_box);
}

TEST_F(ProbeMerge, TheLoopsFlightProgressSurvivesAProbeThatChangedNothingOfIt) {
  perch_by_typing();
  pc.release_to_home(now());
  const PerchController base = pc;
  PerchController probed = base;
  probed.observe_probe_outcome_scored(nothing(), false, 0, now(), false, std::nullopt);
  // Ten steps of 0.008 move the live flight on, while base and probed both still hold its start.
  // Copying the probe's flight over would throw the pet back.
  for (int i = 0; i < 10; ++i) pc.step_flight(0.008);
  const auto progressed = pc.current;
  pc.set_magic_cast_active(true, now());
  pc.merge_probe(base, probed);
  EXPECT_EQ(pc.current, progressed);
  EXPECT_TRUE(pc.magic_cast_active);
  EXPECT_GT(pc.tween_progress, 0.3);
}

TEST_F(ProbeMerge, WhatTheProbeChangedWinsOverTheLoop) {
  perch_by_typing();
  const PerchController base = pc;
  PerchController probed = base;
  // Time has to move first, or the new last_engagement could equal the one in base and not show as
  // a change.
  advance(1s);
  probed.last_engagement = now();
  probed.found_composer_pids.insert(4100);
  pc.merge_probe(base, probed);
  EXPECT_EQ(pc.last_engagement, now());
  EXPECT_TRUE(pc.found_composer_pids.count(4100));
}

TEST(ProbeRunnerThread, RunsOffTheCallerAndHandsTheResultOverOnce) {
  ProbeRunner<int> runner;
  std::atomic<bool> release{false};
  const auto caller = std::this_thread::get_id();
  std::thread::id worker;
  ASSERT_TRUE(runner.start([&] {
    worker = std::this_thread::get_id();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a hung application
    return 42;
  }));
  EXPECT_TRUE(runner.in_flight());
  EXPECT_FALSE(runner.start([] { return 0; })) << "one probe at a time";
  EXPECT_EQ(runner.take(), std::nullopt) << "the caller never waits";
  // The work loops until this flag is set and uses locals by reference, so it has to finish before
  // the test ends.
  release = true;
  std::optional<int> got;
  // Polling is bounded to 2000 tries, so a runner that never delivers fails the test instead of
  // hanging it.
  for (int i = 0; i < 2000 && !got; ++i) {
    got = runner.take();
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, 42);
  // Reading worker is sound only now: the thread wrote it before its result was handed over.
  EXPECT_NE(worker, caller);
  EXPECT_EQ(runner.take(), std::nullopt);
  EXPECT_FALSE(runner.in_flight());
}

TEST(ProbeRunnerThread, AFailingProbeAnswersNothingAndTheNextOneRuns) {
  ProbeRunner<int> runner;
  // An exception that escaped a std::thread would end the whole process, so the runner has to
  // catch it. A failed probe also frees the runner without a take().
  runner.start([]() -> int { throw std::runtime_error("gone"); });
  (void)kivo::testing::eventually([&] { return !runner.in_flight(); });
  EXPECT_FALSE(runner.in_flight());
  EXPECT_TRUE(runner.start([] { return 7; }));
}

TEST(ProbeRunnerThread, AQuickProbeRunsOnTheCallerAndAFailingOneAnswersNothing) {
  ProbeRunner<int> runner;
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  // With true as the second argument the work runs inside start(), so its result can be taken at
  // once.
  ASSERT_TRUE(runner.start([&] {
    ran_on = std::this_thread::get_id();
    return 5;
  }, true));
  EXPECT_EQ(ran_on, caller);
  EXPECT_EQ(runner.take(), 5) << "finished before start returned";
  // start() still reports true, since the probe did run; the exception does not reach the caller.
  EXPECT_TRUE(runner.start([]() -> int { throw std::runtime_error("gone"); }, true));
  EXPECT_FALSE(runner.in_flight());
  EXPECT_EQ(runner.take(), std::nullopt);
}

}  // namespace
}  // namespace kivo::window_perch::perch_test
