/*
 * Tests the edits made to the companion overlay and the tone packs, by reading back the files they
 * leave. Quick edits parse the overlay, change a few keys and write it out sorted, whereas a full
 * save keeps the sender's text byte for byte. Content that cannot be used is copied to the backup
 * before a quick edit starts afresh, and a reset moves the overlay there. Saves, resets, imports
 * and deletes return the composite stamp of the folder as they left it.
 */
#include <gtest/gtest.h>

#include "settings/companion_overlay.hpp"
#include "settings_fixture.hpp"
#include "support/json.hpp"

namespace kivo::companion_config {
namespace {

using settings_testing::read_file;
using settings_testing::TempDir;
using settings_testing::write_file;

// The current time handed to every quick edit, in milliseconds, so that mute deadlines can be
// compared exactly.
constexpr std::int64_t T = 1'760'000'000'000;

class OverlayTest : public ::testing::Test {
 protected:
  std::string overlay() { return read_file(dir / kOverlayFile); }
  // Dereferences the parse result unchecked, so call it only when the overlay is known to hold
  // valid JSON.
  json::Value overlay_json() { return *json::parse(overlay()); }
  TempDir dir;
};

TEST_F(OverlayTest, QuickPersonaOnAMissingOverlayWritesAFreshSortedOne) {
  auto summary = mutate_overlay_quick(dir.path(), "sharp_reviewer", std::nullopt, false, T);
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  EXPECT_EQ(*summary, (QuickOverlaySummary{std::nullopt, "sharp_reviewer", "balanced"}));
  // Keys are in byte order, which puts muteUntilMs before mutedLineIds because U (0x55) sorts
  // before d (0x64).
  EXPECT_EQ(overlay(), R"({
  "activePackIds": [],
  "activePresetId": "sharp_reviewer",
  "customPresets": [],
  "muteUntilMs": null,
  "mutedLineIds": [],
  "pinnedLines": [],
  "skinToneLinkEnabled": true,
  "starredLineIds": [],
  "tempoMode": "balanced",
  "version": 2
})");
  // There was no earlier overlay, so there is nothing to back up.
  EXPECT_FALSE(std::filesystem::exists(dir / kOverlayBackupFile));
}

TEST_F(OverlayTest, QuickPersonaDropsOverridesAndKeepsEverythingElse) {
  // Only overrides may disappear. The version rises from 1 to 2, the unknown key zeta is kept with
  // its inner keys sorted, and the unknown tempo loud is ignored, so lively stays.
  write_file(dir / kOverlayFile, R"({"version": 1, "zeta": {"b": 1, "a": "非"}, "overrides": {"name": "x"},
    "customPresets": [{"id": "c1"}], "tempoMode": "lively"})");
  ASSERT_TRUE(mutate_overlay_quick(dir.path(), "fox_gentle", "loud", false, T).ok());
  EXPECT_EQ(json::write(overlay_json()),
            R"({"activePresetId":"fox_gentle","customPresets":[{"id":"c1"}],"tempoMode":"lively","version":2,"zeta":{"a":"非","b":1}})");
  EXPECT_NE(overlay().back(), '\n');

  ASSERT_TRUE(mutate_overlay_quick(dir.path(), std::nullopt, "silent", false, T).ok());
  EXPECT_EQ(overlay_json().find("tempoMode")->as_string(), "silent");
}

TEST_F(OverlayTest, MuteToggleUnmutesOnlyAFutureIntegerDeadline) {
  struct Case {
    const char* mute;
    json::Value expected;
  };
  // With T at 1760000000000, a deadline of T + 1 still lies ahead, so the toggle clears it to
  // null. A deadline equal to T has already passed, and a fraction, null or a string is no
  // deadline at all, so each of these starts a new mute ending at T + kMuteForMs.
  const Case cases[] = {{"1760000000001", json::Value()},
                        {"1760000000000", json::Value(T + kMuteForMs)},
                        {"1759999999995", json::Value(T + kMuteForMs)},
                        {"1.5", json::Value(T + kMuteForMs)},
                        {"null", json::Value(T + kMuteForMs)},
                        {"\"soon\"", json::Value(T + kMuteForMs)}};
  for (const Case& c : cases) {
    write_file(dir / kOverlayFile, std::string(R"({"muteUntilMs": )") + c.mute + "}");
    auto summary = mutate_overlay_quick(dir.path(), std::nullopt, std::nullopt, true, T);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(*overlay_json().find("muteUntilMs"), c.expected) << c.mute;
    // The returned summary has to agree with the file: a value when muted, none after unmuting.
    EXPECT_EQ(summary->mute_until_ms.has_value(), !c.expected.is_null()) << c.mute;
  }
}

TEST_F(OverlayTest, UnusableOverlayIsBackedUpBeforeAQuickEditStartsFresh) {
  // Four ways to be unusable: not an object, not JSON, not UTF-8 and over the size limit. The
  // backup must be exact even for the oversized one, and each round replaces the backup of the
  // round before.
  const std::string cases[] = {"[1, 2]", "not json", "caf\xE9", std::string(kOverlayLimit + 10, ' ')};
  for (const std::string& original : cases) {
    write_file(dir / kOverlayFile, original);
    auto summary = mutate_overlay_quick(dir.path(), "lazy_nightowl", std::nullopt, false, T);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(read_file(dir / kOverlayBackupFile), original);
    EXPECT_EQ(overlay_json().find("activePresetId")->as_string(), "lazy_nightowl");
    EXPECT_EQ(*overlay_json().find("skinToneLinkEnabled"), json::Value(true));
  }
}

TEST_F(OverlayTest, SaveChecksSizeAndShapeAndKeepsTheTextAsSent) {
  // The three spaces and the unsorted keys would be lost if the save parsed the text and wrote it
  // out again.
  const std::string text = "{\"b\":1,   \"a\":2}";
  auto stamp = save_custom_overlay(dir.path(), text);
  ASSERT_TRUE(stamp.ok());
  EXPECT_EQ(overlay(), text);
  EXPECT_EQ(*stamp, *composite_stamp(dir.path()));

  struct Case {
    std::string text;
    std::string message;
  };
  // The second text is a valid object, so only its size can be refused: 5 + 131,072 + 2 = 131,079
  // bytes against a limit of 131,072.
  const Case cases[] = {{"[]", "companion custom overlay must be a JSON object"},
                        {"{\"a\":" + std::string(kOverlayLimit, ' ') + "1}", "companion custom overlay exceeds 128 KiB limit"}};
  for (const Case& c : cases) {
    auto r = save_custom_overlay(dir.path(), c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
  }
  auto syntax = save_custom_overlay(dir.path(), "{");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error().kind, IoError::Kind::InvalidData);
  // None of the refused saves may have touched the overlay saved at the start.
  EXPECT_EQ(overlay(), text);
}

TEST_F(OverlayTest, ResetMovesTheOverlayWhateverItsSize) {
  // About 200,000 bytes is over the overlay limit, so a reset that went through the bounded read
  // would fail here.
  const std::string big = "{\"x\":\"" + std::string(200'000, 'y') + "\"}";
  write_file(dir / kOverlayFile, big);
  ASSERT_TRUE(reset_custom_overlay_with_backup(dir.path()).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / kOverlayFile));
  EXPECT_EQ(read_file(dir / kOverlayBackupFile), big);

  // Nothing to reset: the older backup stays.
  auto stamp = reset_custom_overlay_with_backup(dir.path());
  ASSERT_TRUE(stamp.ok());
  EXPECT_EQ(read_file(dir / kOverlayBackupFile), big);
  EXPECT_EQ(*stamp, "v2|missing|missing|");
}

TEST_F(OverlayTest, SummaryReadsOnlyWellFormedQuickKeys) {
  EXPECT_EQ(read_overlay_summary(dir.path()), QuickOverlaySummary{});
  write_file(dir / kOverlayFile, "[]");
  EXPECT_EQ(read_overlay_summary(dir.path()), QuickOverlaySummary{});
  // The mode is matched by exact case, so Lively falls back to balanced. The id keeps its spaces,
  // and the deadline 5 is reported although it is long past.
  write_file(dir / kOverlayFile, R"({"activePresetId": " fox_gentle ", "tempoMode": "Lively", "muteUntilMs": 5})");
  EXPECT_EQ(read_overlay_summary(dir.path()), (QuickOverlaySummary{5, " fox_gentle ", "balanced"}));
  // An id of blanks only and a fractional deadline both count as absent.
  EXPECT_EQ(summary_from_map(*json::parse(R"({"activePresetId": "  ", "muteUntilMs": 5.5})")), QuickOverlaySummary{});
}

TEST(PersonaPresets, CatchphrasesByExactIdAndLocale) {
  EXPECT_EQ(preset_catchphrase_for_locale("minimal_hacker", true), "Ready. Drop context.");
  EXPECT_EQ(preset_catchphrase_for_locale("fox_gentle", false), "耳朵在呢。");
  EXPECT_EQ(preset_catchphrase_for_locale("Fox_gentle", false), std::nullopt);
  EXPECT_EQ(PERSONA_PRESETS.front().id, "fox_gentle");
  EXPECT_EQ(PERSONA_PRESETS.back().title_en, "🌙 Cozy Night-Owl");
}

TEST(Packs, ImportNormalisesTheNameAndChecksTheContent) {
  TempDir dir;
  // The name is trimmed and its .json ending replaced, so notes.json is stored as
  // notes.kivopack.json.
  auto stamp = import_pack_file(dir.path(), "  notes.json ", R"({"id": "notes"})");
  ASSERT_TRUE(stamp.ok());
  EXPECT_EQ(read_file(dir / kPacksDir / "notes.kivopack.json"), R"({"id": "notes"})");
  EXPECT_EQ(*stamp, *composite_stamp(dir.path()));
  ASSERT_TRUE(import_pack_file(dir.path(), "plain", "{}").ok());
  EXPECT_TRUE(std::filesystem::exists(dir / kPacksDir / "plain.kivopack.json"));

  struct Case {
    std::string name;
    std::string content;
    std::string message;
  };
  // The name ok is acceptable, so the last two cases can fail only on their content.
  const Case cases[] = {
      {"../evil", "{}", "invalid .kivopack.json filename"},
      {"ok", std::string(kPackLimit + 1, ' '), "tone pack exceeds 64 KiB limit"},
      {"ok", "[]", "tone pack must be a JSON object"},
  };
  for (const Case& c : cases) {
    auto r = import_pack_file(dir.path(), c.name, c.content);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / kPacksDir / "ok.kivopack.json"));
}

TEST(Packs, DeleteTakesTheNameAsGiven) {
  TempDir dir;
  ASSERT_TRUE(import_pack_file(dir.path(), "notes", "{}").ok());
  // Import would turn this name into notes.kivopack.json, but delete does not normalise and
  // refuses it.
  EXPECT_EQ(delete_pack_file(dir.path(), "notes.json").error().message, "invalid .kivopack.json filename");
  ASSERT_TRUE(delete_pack_file(dir.path(), "notes.kivopack.json").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / kPacksDir / "notes.kivopack.json"));
  // Deleting a pack that is already gone is a success and returns the current stamp.
  auto again = delete_pack_file(dir.path(), "notes.kivopack.json");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "v2|missing|missing|");
}

}  // namespace
}  // namespace kivo::companion_config
