/*
 * Pins how the extents a toolkit reports, in its own units, and logical points convert into each
 * other. The first test fixes the factor, units per point, for a toolkit, placement and display
 * scale. The second takes factors as given and checks that a box scaled down to points and a point
 * scaled up to units agree on what lies inside.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/atspi_coordinates.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::platform::LogicalPoint;
using kivo::platform::Rect;

TEST(AtspiCoordinates, TheFactorDependsOnTheToolkitAndPlacementOnlyOnAScaledDisplay) {
  using desk::Placement;
  struct Case {
    const char* toolkit;
    Placement where;
    double scale;
    double factor;
  };
  // Scales of 0.5, NAN and INFINITY expect the factor 1.0, as an unscaled display does.
  const Case cases[] = {
      {"GTK", Placement::Content, 2.0, 1.0},      {"GTK", Placement::Window, 2.0, 1.0},
      {"Chromium", Placement::Window, 2.0, 1.0},  {"Chromium", Placement::Content, 2.0, 2.0},
      {"Chromium", Placement::Unknown, 2.0, 2.0}, {"Qt", Placement::Window, 2.0, 2.0},
      {"", Placement::Content, 2.0, 2.0},         {"Qt", Placement::Content, 1.5, 1.5},
      {"Qt", Placement::Content, 1.0, 1.0},       {"Qt", Placement::Content, 0.5, 1.0},
      {"Qt", Placement::Content, NAN, 1.0},       {"Qt", Placement::Content, INFINITY, 1.0},
      {"Chromium", Placement::Content, 1.0, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(desk::units_per_point(desk::extent_units_of(c.toolkit), c.where, c.scale), c.factor)
        << c.toolkit << " placement " << static_cast<int>(c.where) << " at " << c.scale;
}

TEST(AtspiCoordinates, ExtentsAndHitPointsConvertBothWaysConsistently) {
  // Odd numbers give fractional edges: at k = 2 the frame starts at x = 100.5, and the sample
  // 100.375 becomes 200.75, floors to 200 and stays outside.
  const desk::Extents box{201, 99, 37, 15};
  for (double k : {1.0, 1.25, 1.5, 2.0, 3.0}) {
    Rect r = desk::extents_in_points(box, k);
    EXPECT_DOUBLE_EQ(r.x * k, box.x);
    EXPECT_DOUBLE_EQ(r.width * k, box.width);
    // Every logical point sampled across and just around the frame lands inside the extents
    // exactly when it lies inside the frame.
    for (double px = r.x - 2; px < r.x + r.width + 2; px += 0.125)
      for (double py = r.y - 2; py < r.y + r.height + 2; py += 0.375) {
        auto [ux, uy] = desk::point_in_units(LogicalPoint{px, py}, k);
        ASSERT_EQ(box.contains(ux, uy), r.contains(px, py)) << "k=" << k << " at " << px << "," << py;
      }
  }
  // Negative coordinates (a monitor left of the primary) floor, not truncate.
  EXPECT_EQ(desk::point_in_units(LogicalPoint{-0.25, -10.5}, 2.0), (std::pair<int, int>{-1, -21}));
}
