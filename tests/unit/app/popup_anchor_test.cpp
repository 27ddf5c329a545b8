/*
 * Checks placement arithmetic on plain numbers, without a started program: the popup beside the
 * pet, its JSON form, and the pet's docked position. The popup calculation takes no scale, so its
 * gaps are fixed pixel counts, while docking scales its distances from the bottom-right corner.
 */
#include <gtest/gtest.h>

#include "app/windows/pet_docking.hpp"
#include "app/windows/popup_anchor.hpp"
#include "support/json.hpp"

namespace kivo::window_manager {
namespace {

TEST(PopupAnchor, PlacesBesideThePetInsideTheWorkArea) {
  // The left side is tried first, 12 px away: 1500 - 824 - 12 = 664. Without room there, the right
  // side gives 100 + 360 + 12 = 472. The popup's bottom goes 12 px below the pet's: 1240 + 12 -
  // 560 = 692. Clamping then keeps 16 px to the work area's edges, and left and top win for an
  // oversized popup.
  struct Row {
    const char* what;
    std::int32_t pet_x, pet_y, pet_w, pet_h, popup_w, popup_h, mon_x, mon_y, mon_w, mon_h;
    PopupPlacement expected;
  } rows[] = {
      {"left of the pet", 1500, 800, 360, 440, 824, 560, 0, 50, 2880, 1750, {true, "right", 664, 692}},
      {"no room on the left", 100, 800, 360, 440, 824, 560, 0, 50, 2880, 1750, {true, "left", 472, 692}},
      {"wider than the work area", 1500, 800, 360, 440, 3000, 560, 0, 50, 2880, 1750, {true, "left", 16, 692}},
      {"taller than the work area", 1500, 800, 360, 440, 824, 2000, 0, 50, 2880, 1750, {true, "right", 664, 66}},
      // Too narrow on both sides: clamped back over the pet, pointer side kept.
      {"clamped over the pet", 40, 100, 360, 440, 700, 300, 0, 0, 1000, 900, {true, "left", 284, 252}},
      {"bottom clamp", 1500, 1600, 360, 440, 824, 560, 0, 50, 2880, 1750, {true, "right", 664, 1224}},
      {"second monitor", 4000, 800, 360, 440, 824, 560, 2880, 0, 2880, 1800, {true, "right", 3164, 692}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(compute_popup_anchor(r.pet_x, r.pet_y, r.pet_w, r.pet_h, r.popup_w, r.popup_h, r.mon_x, r.mon_y, r.mon_w,
                                   r.mon_h),
              r.expected)
        << r.what;
  }
}

TEST(PopupAnchor, ExtremeValuesWrapInsteadOfTrapping) {
  auto p = compute_popup_anchor(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN,
                                INT32_MAX, INT32_MAX);
  EXPECT_TRUE(p.visible);
}

TEST(PopupPlacementJson, KeysInOrder) {
  EXPECT_EQ(json::write(to_json({true, "right", 664, 692})), R"({"visible":true,"pointerSide":"right","x":664,"y":692})");
  EXPECT_EQ(json::write(to_json(closed_placement())), R"({"visible":false,"pointerSide":"right","x":0,"y":0})");
}

TEST(DockedPetPosition, MarginsTruncatePerProductAndScaleIsSanitised) {
  using lib::docked_pet_position;
  const platform::PhysicalPosition origin{0, 50};
  const platform::PhysicalSize area{2880, 1750};
  // Pet size and margin are scaled and truncated separately. 180 * 1.15 falls just under 207 in
  // floating point and gives 206, and 36 * 1.15 = 41.4 gives 41. Scales below 1 and non-finite
  // ones count as 1.
  struct Row {
    double scale;
    platform::PhysicalPosition expected;
  } rows[] = {
      {2.0, {2880 - 432, 50 + 1750 - 544}},
      {1.0, {2880 - 216, 50 + 1750 - 272}},
      {1.15, {2880 - 247, 50 + 1750 - (252 + 59)}},  // 206 + 41, not 248
      {1.4, {2880 - 301, 50 + 1750 - (308 + 72)}},   // 251 + 50, not 302
      {0.5, {2880 - 216, 50 + 1750 - 272}},
      {0.0, {2880 - 216, 50 + 1750 - 272}},
      {std::numeric_limits<double>::quiet_NaN(), {2880 - 216, 50 + 1750 - 272}},
      {std::numeric_limits<double>::infinity(), {2880 - 216, 50 + 1750 - 272}},
  };
  for (const auto& r : rows) EXPECT_EQ(docked_pet_position(origin, area, r.scale), r.expected) << r.scale;

  // Too small a work area: 20 px from the left edge, 24 px from the top edge.
  EXPECT_EQ(docked_pet_position({100, 60}, {200, 100}, 2.0), (platform::PhysicalPosition{120, 84}));
}

}  // namespace
}  // namespace kivo::window_manager
