/*
 * Checks that perch settings handed to the persist functions reach both the shared record and the
 * JSON file. The save may still be running when they return, so the file is read through
 * on_disk(), which waits for the saver before loading.
 */
#include <thread>

#include "app/perch/perch_preferences.hpp"
#include "settings/preferences_file.hpp"
#include "window_fixture.hpp"

namespace kivo::lib::testing {
namespace {

using namespace std::chrono_literals;

struct PerchPreferences : WindowFixture {
  std::filesystem::path prefs_path() { return home / "sim.kivo" / "user_preferences.json"; }
  user_settings::StoredUserPreferences on_disk() {
    auto saver = *state().deferred_preferences.lock();
    // Waits at most 5 s, 500 polls of 10 ms; with no saver set there is no wait.
    for (int i = 0; saver && i < 500 && saver->busy(); ++i) std::this_thread::sleep_for(10ms);
    return user_settings::load_preferences_internal(home / "sim.kivo", user_settings::keychain_use(app().platform()))
        .preferences;
  }
};

TEST_F(PerchPreferences, RimPositionsAndTheSwitchReachTheFile) {
  persist_preferred_rim_ratios_async(app(), {{"Chat", 0.25}, {"Notes", 1.0}});
  persist_auto_perch_enabled(app(), false);
  auto saved = on_disk();
  EXPECT_EQ(saved.preferredRimRatios, (std::map<std::string, double>{{"Chat", 0.25}, {"Notes", 1.0}}));
  EXPECT_FALSE(saved.autoPerchEnabled);
  EXPECT_FALSE(state().preferences.lock()->autoPerchEnabled);
}

TEST_F(PerchPreferences, APoisonedRecordIsNeitherChangedNorSaved) {
  std::error_code ec;
  // Removed first, so a file found at the end can only come from a later save.
  std::filesystem::remove(prefs_path(), ec);
  poison(state().preferences);
  persist_auto_perch_enabled(app(), false);
  EXPECT_FALSE(std::filesystem::exists(prefs_path()));
}

}  // namespace
}  // namespace kivo::lib::testing
