/*
 * Calls the companion commands through the fixture's host and checks their side effects rather
 * than the file formats. The cases settle which calls create files, which announce a change and
 * which also refresh the tray. Refused calls must leave no trace in the recorded events, and a
 * poisoned reader must answer with an error.
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "settings/default_companion.hpp"

namespace kivo::companion_config {
namespace {

using settings_testing::read_file;

class CompanionCommands : public settings_testing::CommandFixture {};

TEST_F(CompanionCommands, ReadsSeedThePathDoesNot) {
  auto path = companion_config_path(companion_host);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, (config() / "companion.json").string());
  // Asking for the path must not even create the folder; the read below does that.
  EXPECT_FALSE(std::filesystem::exists(config()));

  auto text = read_companion_config(companion_host);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, default_companion_json());
  EXPECT_TRUE(reader.get()->seeded());
  EXPECT_TRUE(emitted.empty());
}

TEST_F(CompanionCommands, WritesAnnounceAndOnlyOverlayChangesRefreshTheTray) {
  auto saved = save_companion_overlay(companion_host, R"({"tempoMode": "silent"})");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(tray_refreshes, 1);
  auto imported = import_companion_pack(companion_host, "words", "{}");
  ASSERT_TRUE(imported.ok());
  EXPECT_EQ(*companion_config_stamp(companion_host), *imported);
  // Deleting an absent pack succeeds and still announces, so it is one of the four events.
  ASSERT_TRUE(delete_companion_pack(companion_host, "never-there.kivopack.json").ok());
  ASSERT_TRUE(reset_companion_overlay(companion_host).ok());
  // Save and reset refresh the tray, import and delete do not: 1 + 0 + 0 + 1 = 2.
  EXPECT_EQ(tray_refreshes, 2);
  ASSERT_EQ(emitted.size(), 4u);
  for (const auto& e : emitted) {
    EXPECT_EQ(e.event, "kivo://companion-overlay-updated");
    EXPECT_TRUE(e.payload.is_null());
  }
}

TEST_F(CompanionCommands, FailuresEmitNothing) {
  EXPECT_EQ(save_companion_overlay(companion_host, "[]").error(), "companion custom overlay must be a JSON object");
  EXPECT_EQ(import_companion_pack(companion_host, "../x", "{}").error(), "invalid .kivopack.json filename");
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(tray_refreshes, 0);
}

TEST_F(CompanionCommands, PoisonedReaderRejectsReads) {
  poison(reader);
  EXPECT_EQ(read_companion_snapshot(companion_host).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(read_companion_config(companion_host).error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace kivo::companion_config
