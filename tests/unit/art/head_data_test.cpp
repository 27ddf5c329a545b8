// The head table and face masks the renderer embeds next to the sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "generated_files.hpp"

namespace {

using nlohmann::json;

json load(const char* name) {
  const auto bytes = kivo::test::read_bytes(kivo::test::generated_dir() / "web-data" / name);
  return json::parse(bytes.begin(), bytes.end());
}

// Ties the two files together: each row either has a cut line or points at a mask, and each mask
// belongs to exactly one row. With 796 rows and 616 masks, that leaves 180 rows with a cut.
TEST(HeadTable, HasOneRowPerFrameWithMaskIndexesInRange) {
  const json table = load("head_table.json");
  const json masks = load("face_masks.json");
  ASSERT_TRUE(masks["masks"].is_array());
  const size_t mask_count = masks["masks"].size();
  EXPECT_EQ(mask_count, 616u);
  EXPECT_EQ(table["clips"].size(), 58u);
  size_t rows = 0;
  // Counts the rows that use each mask, so both unused and shared masks are caught at the end.
  std::vector<int> used(mask_count, 0);
  for (const auto& [clip, frames] : table["clips"].items()) {
    for (const auto& row : frames) {
      SCOPED_TRACE(clip + " row " + std::to_string(rows));
      ++rows;
      ASSERT_TRUE(row.is_array());
      // The five values are x, y, angle, cut line and mask index, where one of the last two is
      // null.
      ASSERT_EQ(row.size(), 5u);
      const double x = row[0], y = row[1], angle = row[2];
      EXPECT_TRUE(x > 0 && x < 180) << x;
      EXPECT_TRUE(y > 0 && y < 220) << y;
      EXPECT_LT(std::abs(angle), 45.0);
      // A row is either cut by a line or drawn with a mask, never both.
      EXPECT_NE(row[3].is_null(), row[4].is_null());
      if (!row[4].is_null()) {
        const int m = row[4];
        // These two must stop the test, since the index is used on the counter right after.
        ASSERT_GE(m, 0);
        ASSERT_LT(static_cast<size_t>(m), mask_count);
        ++used[m];
      }
    }
  }
  EXPECT_EQ(rows, 796u);
  for (size_t m = 0; m < mask_count; ++m) EXPECT_EQ(used[m], 1) << "mask " << m;
}

TEST(HeadTable, RestingAndPerchedHeadsSitWhereTheRendererExpectsThem) {
  const json table = load("head_table.json");
  const json idle = table["clips"]["idle_loop"][0];
  // Fixed positions for frame 0 of both poses. Moving the drawn head changes them, and whatever is
  // placed by these numbers has to move along.
  EXPECT_DOUBLE_EQ(idle[0].get<double>(), 94.0);
  EXPECT_DOUBLE_EQ(idle[1].get<double>(), 91.0);
  EXPECT_DOUBLE_EQ(idle[2].get<double>(), 2.6);
  const json perched = table["clips"]["peeking_loop"][0];
  EXPECT_DOUBLE_EQ(perched[0].get<double>(), 94.0);
  EXPECT_DOUBLE_EQ(perched[1].get<double>(), 139.8);
  EXPECT_DOUBLE_EQ(perched[2].get<double>(), 0.6);
  EXPECT_DOUBLE_EQ(perched[3].get<double>(), 178.0);
  // Every perched loop frame is cut at the rim.
  for (const char* clip : {"peeking_loop", "peeking_listen_loop", "peeking_rest_loop", "peeking_magic_loop"}) {
    // The rim is at 178 in every frame, whatever the head does above it.
    for (const auto& row : table["clips"][clip]) EXPECT_EQ(row[3], 178.0) << clip;
  }
}

TEST(FaceMasks, RectanglesLieInsideTheTile) {
  const json masks = load("face_masks.json");
  // The limits of 104 and 62 below repeat this tile size, so all three places change together.
  EXPECT_EQ(masks["tile"], json::array({104, 62}));
  size_t non_empty = 0;
  for (const auto& mask : masks["masks"]) {
    // An empty mask is valid and means that the frame has no cut-out.
    if (!mask.empty()) ++non_empty;
    for (const auto& r : mask) {
      const int x = r[0], y = r[1], w = r[2], h = r[3];
      EXPECT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0);
      // Touching the edge is allowed: x = 100 with w = 4 gives exactly 104.
      EXPECT_LE(x + w, 104);
      EXPECT_LE(y + h, 62);
    }
  }
  // Paws over the face (grooming, sipping cocoa, thinking) must show up as cut-outs.
  EXPECT_GT(non_empty, 20u);
}

TEST(FaceMasks, GroomingCoversTheFaceWhereThePawIs) {
  const json table = load("head_table.json");
  const json masks = load("face_masks.json");
  bool covered = false;
  for (const auto& row : table["clips"]["sip_cocoa_single"]) {
    // The null test has to come first, because reading null as an int throws. One frame with a
    // cut-out is enough, as the mug does not cover the face all the time.
    if (!row[4].is_null() && !masks["masks"][row[4].get<int>()].empty()) covered = true;
  }
  EXPECT_TRUE(covered) << "the mug in front of the mouth never masks the face";
}

}  // namespace
