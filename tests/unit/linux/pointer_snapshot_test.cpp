// When a kept pointer state is answered and when the server is asked again.
#include <gtest/gtest.h>

#include "platform/linux/pointer_snapshot.hpp"

namespace kivo::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
// Bits 8 to 12 of the state mask. In the table below 0x100 lies inside them and 0x4 outside, so
// only the first makes the snapshot ask again.
constexpr unsigned kButtons = 0x1f00;

// Plays the server: counts the queries and answers with whatever next holds. It is passed through
// std::ref, since a copy would keep the count to itself.
struct Asker {
  int asked = 0;
  PointerState next{10, 20, 0, true};
  PointerState operator()() {
    ++asked;
    return next;
  }
};

TEST(PointerSnapshot, AsksAgainOnlyWhenInputCameOrTheStateIsOldOrHeld) {
  const auto t0 = PointerSnapshot::Clock::now();
  struct Case {
    const char* name;
    unsigned first_mask;
    std::uint64_t second_generation;
    std::chrono::milliseconds later;
    bool asks_again;
  } cases[] = {
      {"nothing happened", 0, 7, 300ms, false},
      {"a raw event in between", 0, 8, 300ms, true},
      {"older than the age limit", 0, 7, 1000ms, true},
      {"a button held at the first read", 0x100, 7, 10ms, true},
      {"a modifier held is kept", 0x4, 7, 10ms, false},
  };
  // The first read is made at t0 with generation 7, so each case that asks again differs in one
  // thing: generation 8, an age of 1000 ms, or a held button.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointerSnapshot snapshot(true, kButtons);
    Asker ask;
    ask.next.mask = c.first_mask;
    snapshot.read(7, t0, std::ref(ask));
    ask.next = {30, 40, 0, true};
    PointerState second = snapshot.read(c.second_generation, t0 + c.later, std::ref(ask));
    EXPECT_EQ(ask.asked, c.asks_again ? 2 : 1);
    EXPECT_EQ(second.x, c.asks_again ? 30 : 10);
  }
}

TEST(PointerSnapshot, AFailedQueryIsNeverKeptAndADisabledSnapshotAlwaysAsks) {
  const auto t0 = PointerSnapshot::Clock::now();
  PointerSnapshot snapshot(true, kButtons);
  Asker ask;
  ask.next.ok = false;
  EXPECT_FALSE(snapshot.read(1, t0, std::ref(ask)).ok);
  // The next read has the same generation and time, so only the failure can explain a second
  // query.
  ask.next.ok = true;
  EXPECT_TRUE(snapshot.read(1, t0, std::ref(ask)).ok);
  EXPECT_EQ(ask.asked, 2);

  PointerSnapshot disabled(false, kButtons);
  Asker every;
  for (int i = 0; i < 3; ++i) disabled.read(1, t0, std::ref(every));
  EXPECT_EQ(every.asked, 3);
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
