/*
 * Checks that a permit lets work run only while its generation is current and its deadline lies
 * ahead, and that it tests both again before handing the result over. While the work runs, the
 * permit sits in a per-thread slot that may_probe() reads, so code deep inside the work can stop
 * early. The remaining tests fix the JSON form of the perch status and the window number of a
 * foreground target.
 */
#include <gtest/gtest.h>

#include <thread>

#include "perch/observation_permit.hpp"
#include "perch/perch_records.hpp"
#include "support/json_writer.hpp"

namespace kivo::window_perch {
namespace {

using namespace std::chrono_literals;

// Time moves only when a test advances the clock. deadline() is worked out before the work starts,
// so advancing the clock inside the work uses up the 45 ms instead of moving the limit.
struct PermitFixture : ::testing::Test {
  support::ManualClock clock;
  GenerationCounter generation = std::make_shared<std::atomic<std::uint64_t>>(7);
  support::Instant deadline() { return clock.now() + 45ms; }
};

TEST_F(PermitFixture, LateOrStalePermitNeverCallsTheWork) {
  int calls = 0;
  auto work = [&] { return ++calls; };
  auto permit = ObservationPermit::issue(generation);
  // Past the deadline, and exactly at it.
  EXPECT_FALSE(permit.probe(clock, clock.now() - 1ms, work));
  EXPECT_FALSE(permit.probe(clock, clock.now(), work));
  generation->fetch_add(1);
  // The permit was issued at generation 7 and the counter is now 8. The deadline is still ahead,
  // so the generation alone causes the refusal.
  EXPECT_FALSE(permit.probe(clock, deadline(), work));
  EXPECT_EQ(calls, 0);
}

TEST_F(PermitFixture, ResultIsDroppedWhenTheGenerationMovesOrTheDeadlinePassesDuringTheWork) {
  auto permit = ObservationPermit::issue(generation);
  EXPECT_EQ(permit.probe(clock, deadline(), [] { return 5; }), 5);
  EXPECT_FALSE(permit.probe(clock, deadline(), [&] {
    generation->fetch_add(1);
    return 5;
  }));
  // The first permit is stale after the bump, so the deadline case needs one issued at the new
  // generation.
  auto fresh = ObservationPermit::issue(generation);
  EXPECT_FALSE(fresh.probe(clock, deadline(), [&] {
    clock.advance(50ms);  // a hung application
    return 5;
  }));
}

TEST_F(PermitFixture, ReadersSeeTheInstalledPermitAndTheSlotIsRestored) {
  EXPECT_TRUE(may_probe());  // no permit: unbounded
  auto permit = ObservationPermit::issue(generation);
  std::vector<bool> seen;
  permit.probe(clock, deadline(), [&] {
    seen.push_back(may_probe());
    clock.advance(30ms);
    seen.push_back(may_probe());
    // A nested permit of another generation shadows the outer one and gives it back afterwards.
    ObservationPermit(generation, 99).probe(clock, clock.now() + 1s, [] { return 0; });
    // 30 + 20 = 50 ms have now passed, more than the 45 ms allowed, so the third reading is false.
    clock.advance(20ms);
    seen.push_back(may_probe());  // the outer deadline has passed
    return 0;
  });
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(may_probe());
  // Another thread never sees this thread's permit.
  permit.probe(clock, deadline(), [&] {
    // The bump makes this thread's permit stale, while the new thread has no permit and so stays
    // unbounded. Joining before the read keeps the access to other free of a race.
    generation->fetch_add(1);
    bool other = false;
    std::thread([&] { other = may_probe(); }).join();
    EXPECT_TRUE(other);
    EXPECT_FALSE(may_probe());
    return 0;
  });
}

TEST_F(PermitFixture, SlotIsRestoredWhenTheWorkThrows) {
  auto stale = ObservationPermit(generation, 0);
  // The lambda needs its explicit int, because a body that only throws would be deduced as void.
  EXPECT_THROW(ObservationPermit::issue(generation).probe(clock, deadline(),
                                                          [&]() -> int {
                                                            EXPECT_TRUE(may_probe());
                                                            throw std::runtime_error("x");
                                                          }),
               std::runtime_error);
  EXPECT_TRUE(may_probe());
  EXPECT_FALSE(stale.current());
}

TEST(PerchRecords, StatusKeysInTheirFixedOrder) {
  PerchSettingsStatus idle{true, false, false, {}, {}};
  // The whole text is compared, so a reordered or renamed key fails here. Empty optionals are
  // written as null and not left out.
  EXPECT_EQ(json::write(to_json(idle)),
            R"({"autoPerchEnabled":true,"accessibilityTrusted":false,"currentlyPerched":false,)"
            R"("targetApp":null,"targetSource":null})");
  PerchSettingsStatus perched{false, true, true, "Notes", std::string(rim_source_name(RimSource::SideRim))};
  EXPECT_EQ(json::write(to_json(perched)),
            R"({"autoPerchEnabled":false,"accessibilityTrusted":true,"currentlyPerched":true,)"
            R"("targetApp":"Notes","targetSource":"side_rim"})");
  // The status used when none is available still has auto perch on, with every other flag off and
  // no target.
  EXPECT_EQ(unavailable_perch_status(), idle);
}

TEST(PerchRecords, ForegroundWindowNumberAsTargetsCarryIt) {
  ForegroundTarget fg;
  EXPECT_EQ(fg.window_number(), std::nullopt);
  fg.window = ForegroundWindow{"Editor", 4242, 0, 0, 800, 600};
  EXPECT_EQ(fg.window_number(), 4242u);
}

}  // namespace
}  // namespace kivo::window_perch
