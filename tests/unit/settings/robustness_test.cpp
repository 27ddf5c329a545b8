// Damaged files of every kind load as something usable and never throw.
#include <gtest/gtest.h>

#include <random>

#include "settings/companion_overlay.hpp"
#include "settings/preferences_file.hpp"
#include "settings/preferences_json.hpp"
#include "settings_fixture.hpp"

namespace kivo::user_settings {
namespace {

using settings_testing::TempDir;
using settings_testing::write_file;

// Makes one to four random edits, each overwriting a byte, deleting up to eight, or inserting one
// character that matters to JSON.
std::string mutated(std::string text, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = 1 + static_cast<int>(rng() % 4);
  // Deletions can empty the text, and the modulo below needs a size above zero.
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const std::size_t at = rng() % text.size();
    switch (rng() % 3) {
      case 0: text[at] = static_cast<char>(byte(rng)); break;
      // erase stops at the end of the string, so a count reaching past it is allowed.
      case 1: text.erase(at, 1 + rng() % 8); break;
      default: text.insert(at, std::string(1, "{}[],:\"0-e.tfn \\"[rng() % 16])); break;
    }
  }
  return text;
}

TEST(Robustness, DamagedPreferencesAndOverlaysNeverThrow) {
  TempDir dir;
  StoredUserPreferences p = default_preferences();
  p.preferredRimRatios = {{"Mail", 0.5}};
  p.clientProfile = *json::parse(R"({"locale": "en", "modelSettings": {"deepseekApiKey": "sk"}, "list": [1, 2.5, null]})");
  const std::string prefs = to_pretty_json(p);
  const std::string overlay = R"({"version": 2, "activePresetId": "fox_gentle", "muteUntilMs": 17, "pinnedLines": [{"id": "a"}]})";
  // A fixed seed repeats the same damage on each run of a build, so a failing round can be
  // reproduced.
  std::mt19937 rng(20261212);
  for (int round = 0; round < 100; ++round) {
    // Damage is applied to the intact text each round and does not pile up.
    write_file(dir / kPreferencesFileName, mutated(prefs, rng));
    LoadedUserPreferences loaded;
    ASSERT_NO_THROW(loaded = load_preferences_internal(dir.path(), {}, 1));
    // Whatever survives the damage must already be sanitised: another pass may change nothing.
    EXPECT_EQ(sanitized(loaded.preferences), loaded.preferences);

    write_file(dir / companion_config::kOverlayFile, mutated(overlay, rng));
    ASSERT_NO_THROW((void)companion_config::read_overlay_summary(dir.path()));
    if (round % 4 == 0) {
      ASSERT_NO_THROW((void)companion_config::mutate_overlay_quick(dir.path(), std::nullopt, "lively", true, 100));
    }
  }
}

}  // namespace
}  // namespace kivo::user_settings
