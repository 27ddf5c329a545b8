/*
 * Checks how the panel's bounds become JSON text and come back, and when they reach the disk. The
 * plain tests call the serializer, the parser and the bounded reader directly. The saving tests
 * run on a simulated clock: a save request starts or restarts a wait, and the record is written
 * when the wait ends. A save needs both a path set in the state and a bounds lock that is not
 * poisoned.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/bounds_writer.hpp"
#include "shell/optimizer_bounds_file.hpp"
#include "app/windows/panel_placement.hpp"
#include "unit/app/window_fixture.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The width is never set, so 412.0 is the default. Whole numbers keep a decimal, 640 becoming
// 640.0, and -0.1 is written in its short form and not with seventeen digits.
TEST(BoundsFile, ExactBytes) {
  OptimizerWindowBounds b;
  b.x = 640;
  b.y = 212.5;
  b.customized = true;
  b.content_height = 400;  // never persisted
  b.manual_height = true;  // never persisted
  EXPECT_EQ(serialize_bounds(b),
            "{\n  \"logicalX\": 640.0,\n  \"logicalY\": 212.5,\n  \"logicalW\": 412.0,\n  \"customized\": true\n}");
  b.x = -0.1;
  b.customized = false;
  EXPECT_EQ(serialize_bounds(b),
            "{\n  \"logicalX\": -0.1,\n  \"logicalY\": 212.5,\n  \"logicalW\": 412.0,\n  \"customized\": false\n}");
}

// Keys may come in any order, integers are accepted as coordinates, and an unknown key is skipped
// together with its nested value. Fields that are not stored come back at their defaults, such as
// a content height of 280.
TEST(BoundsFile, ReadsWhatItWritesAndSkipsOtherKeys) {
  auto parsed = parse_bounds(R"({"customized":true,"extra":{"a":[1]},"logicalW":500,"logicalY":-20,"logicalX":7.25})");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->x, 7.25);
  EXPECT_EQ(parsed->y, -20);
  EXPECT_EQ(parsed->width, 500);
  EXPECT_TRUE(parsed->customized);
  EXPECT_EQ(parsed->content_height, 280);
  EXPECT_FALSE(parsed->last_size || parsed->last_position || parsed->manual_height);

  // Values chosen to lose digits in a careless format: with six decimals, 1e-7 would come back as
  // 0. The comparison is exact, so the text must carry enough digits to restore the same double.
  OptimizerWindowBounds b;
  b.x = 1.0 / 3;
  b.y = 1e-7;
  b.width = 777.125;
  auto again = parse_bounds(serialize_bounds(b));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, b);
}

// One bad field refuses the record, with no partial result. 1e999 is well-formed JSON but lies
// beyond the range of a double, and the record before it lacks its closing brace.
TEST(BoundsFile, RejectsInvalidRecordsAsAWhole) {
  const char* bad[] = {
      R"({"logicalX":1,"logicalY":2,"logicalW":412})",                                 // missing customized
      R"({"logicalX":"1","logicalY":2,"logicalW":412,"customized":true})",            // text coordinate
      R"({"logicalX":1,"logicalY":2,"logicalW":412,"logicalW":413,"customized":true})",  // repeated key
      R"({"logicalX":1,"logicalY":2,"logicalW":412,"customized":1})",                 // number flag
      R"({"logicalX":1,"logicalY":2,"logicalW":null,"customized":true})",
      R"([1,2,3])",
      R"({"logicalX":1,"logicalY":2,"logicalW":412,"customized":true)",
      R"({"logicalX":1e999,"logicalY":2,"logicalW":412,"customized":true})",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_bounds(text).ok()) << text;
}

TEST(BoundsFile, WidthBelowThePanelMinimumIsRaised) {
  auto parsed = parse_bounds(R"({"logicalX":0,"logicalY":0,"logicalW":100,"customized":true})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->width, 340);
}

TEST(BoundsFile, OversizedFileIsRefusedUnread) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/kivo-bounds-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(pattern);
  // Apart from its size the record is valid, since unknown keys such as pad are skipped. The
  // padding alone equals the limit, so the surrounding text pushes the file over it.
  std::string big = R"({"logicalX":1,"logicalY":2,"logicalW":412,"customized":true,"pad":")" +
                    std::string(kBoundsFileMaxBytes, 'x') + "\"}";
  std::ofstream(dir / "b.json") << big;
  EXPECT_FALSE(read_bounds_file(dir / "b.json").ok());
  EXPECT_FALSE(read_bounds_file(dir / "missing.json").ok());
  std::filesystem::remove_all(dir);
}

using BoundsSaving = testing::WindowFixture;

TEST_F(BoundsSaving, BurstWritesOnceTheLastRecordAtomically) {
  (void)state().bounds_file_path.set(bounds_path());
  // The lock lasts until the end of this statement and is free again before the save looks at the
  // bounds.
  state().optimizer_bounds.lock()->x = 10;
  save_optimizer_bounds_to_disk(app());
  advance(100ms);
  state().optimizer_bounds.lock()->x = 20;
  save_optimizer_bounds_to_disk(app());
  // Had the first request kept its own timer, the file would exist by now. The second request
  // restarted the wait, which ends between 250 and 300 ms after it, by 400 ms on this clock.
  advance(250ms);  // 350 ms after the first save, 250 after the second
  EXPECT_FALSE(std::filesystem::exists(bounds_path()));
  advance(50ms);
  ASSERT_TRUE(std::filesystem::exists(bounds_path()));
  EXPECT_NE(read_all(bounds_path()).find("\"logicalX\": 20.0"), std::string::npos);
  // No temp file is left beside it, and nothing else is pending.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(bounds_path().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(desktop().scheduler.pending_timers(), 0u);
}

TEST_F(BoundsSaving, NoPathOrPoisonedBoundsWritesNothing) {
  save_optimizer_bounds_to_disk(app());
  advance(1s);
  EXPECT_EQ(desktop().scheduler.pending_timers(), 0u);
  (void)state().bounds_file_path.set(bounds_path());
  // The path is set by now, so the poisoned lock is the one thing left that can hold the write
  // back.
  poison(state().optimizer_bounds);
  save_optimizer_bounds_to_disk(app());
  advance(1s);
  EXPECT_FALSE(std::filesystem::exists(bounds_path()));
}

}  // namespace
}  // namespace kivo::lib
