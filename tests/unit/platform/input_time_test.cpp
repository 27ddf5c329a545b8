// The input clock's comparisons, which must hold across its wrap (a server up for 49.7 days).
#include <gtest/gtest.h>

#include "platform/input_time.hpp"

namespace kivo::platform {
namespace {

TEST(InputTime, WithinAndBeforeHoldAcrossTheWrap) {
  constexpr InputTime kTop = 0xFFFFFFFFu;
  // Both ends count as within. The span from kTop - 5 to 20 is 26 steps long across the wrap: 3
  // lies 9 steps in, 21 lies 27 steps in and is out.
  const struct {
    InputTime t, from, to;
    bool within;
  } spans[] = {
      {100, 100, 140, true},   {140, 100, 140, true}, {99, 100, 140, false}, {141, 100, 140, false},
      {kTop, kTop - 5, 20, true}, {3, kTop - 5, 20, true}, {21, kTop - 5, 20, false}, {kTop - 6, kTop - 5, 20, false},
  };
  for (const auto& s : spans)
    EXPECT_EQ(input_time_within(s.t, s.from, s.to), s.within) << s.t << " in " << s.from << ".." << s.to;
  // Before is strict, so equal times give false. From kTop - 1 to 4 is six steps forward, so the
  // larger number is the earlier time.
  const struct {
    InputTime a, b;
    bool before;
  } orders[] = {{1, 2, true}, {2, 1, false}, {5, 5, false}, {kTop - 1, 4, true}, {4, kTop - 1, false}};
  for (const auto& o : orders) EXPECT_EQ(input_time_before(o.a, o.b), o.before) << o.a << " before " << o.b;
}

}  // namespace
}  // namespace kivo::platform
