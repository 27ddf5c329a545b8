/*
 * Exercises a saver that writes the shared preferences record to disk in the background, under
 * concurrent edits, without threads and with a poisoned record. Tests change the record under its
 * lock, release it and call request_save. They wait for the saver to go idle when the work may be
 * on another thread, then read the file afresh and judge by that.
 */
#include <thread>

#include "command_fixture.hpp"
#include "settings/latest_preferences_saver.hpp"
#include "settings/preferences_file.hpp"

namespace kivo::settings_testing {
namespace {

using namespace std::chrono_literals;

// The simulated scheduler, except that no thread can be started.
class NoThreadScheduler final : public platform::Scheduler {
 public:
  // Keeps a reference only, so the wrapped scheduler must outlive this one.
  explicit NoThreadScheduler(platform::Scheduler& inner) : inner_(inner) {}
  support::Clock& clock() override { return inner_.clock(); }
  bool run_on_main(platform::Job job) override { return inner_.run_on_main(std::move(job)); }
  void run_on_main_after(std::chrono::nanoseconds d, platform::Job job) override {
    inner_.run_on_main_after(d, std::move(job));
  }
  void spawn_task(platform::Job job) override { inner_.spawn_task(std::move(job)); }
  void spawn_blocking(platform::Job job) override { inner_.spawn_blocking(std::move(job)); }
  // Fails without running the job, which leaves the caller to do the work itself.
  support::Status<> spawn_thread(std::string_view, platform::Job, std::size_t) override {
    return support::fail("Resource temporarily unavailable");
  }
  support::Status<> run_on_thread_and_join(std::string_view n, std::size_t s, platform::Job job) override {
    return inner_.run_on_thread_and_join(n, s, std::move(job));
  }
  bool on_main_thread() const override { return inner_.on_main_thread(); }

 private:
  platform::Scheduler& inner_;
};

struct Saver : CommandFixture {
  user_settings::StoredUserPreferences on_disk() {
    return user_settings::load_preferences_internal(config(), user_settings::keychain_use(platform)).preferences;
  }
  // The fixture owns the record; the saver only borrows it here.
  std::shared_ptr<support::Guarded<user_settings::StoredUserPreferences>> shared_record() {
    // An aliasing pointer with an empty owner: it points at the fixture's record but never deletes
    // it. It is valid only while the fixture lives.
    return {std::shared_ptr<void>(), &preferences};
  }
  void wait_idle(user_settings::LatestPreferencesSaver& saver) {
    // Polls for up to 500 times 10 ms, about five seconds, so a stuck save fails the test instead
    // of hanging it.
    for (int i = 0; i < 500 && saver.busy(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(saver.busy());
  }
};

TEST_F(Saver, TheNewestRecordIsTheOneOnDisk) {
  auto saver = std::make_shared<user_settings::LatestPreferencesSaver>(platform, shared_record());
  std::vector<std::thread> writers;
  for (int t = 0; t < 6; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        {
          // The inner braces end the lock before request_save, so the saver can take the record
          // without waiting on this writer.
          auto p = preferences.lock();
          p->preferredRimRatios["app" + std::to_string(t)] = i / 40.0;
          p->autoPerchEnabled = (i % 2) == 0;
        }
        saver->request_save();
      }
    });
  }
  // Joining first makes the edit below the newest one, with no writer left to follow it.
  for (auto& w : writers) w.join();
  {
    auto p = preferences.lock();
    p->autoPerchEnabled = false;
    p->preferredRimRatios["last"] = 0.25;
  }
  saver->request_save();
  wait_idle(*saver);
  auto saved = on_disk();
  EXPECT_FALSE(saved.autoPerchEnabled);
  EXPECT_EQ(saved.preferredRimRatios.at("last"), 0.25);
  // Each writer ends at i = 39, so its own entry must read 39 / 40, that is 0.975.
  for (int t = 0; t < 6; ++t) EXPECT_EQ(saved.preferredRimRatios.at("app" + std::to_string(t)), 39 / 40.0);
}

TEST_F(Saver, WithoutAThreadTheSaveRunsOnTheCaller) {
  NoThreadScheduler no_threads(desktop.scheduler);
  // Everything but the scheduler comes from the simulated desktop, so a refused thread is the one
  // difference.
  platform::Platform limited{no_threads,       desktop.process,   desktop.windows,    desktop.bridge,
                             desktop.menus,    desktop.shortcuts, desktop.login_item, desktop.launcher,
                             desktop.pasteboard, desktop.keyboard, desktop.workspace, desktop.input,
                             desktop.accessibility, desktop.keychain, desktop.audio};
  auto saver = std::make_shared<user_settings::LatestPreferencesSaver>(limited, shared_record());
  preferences.lock()->autoPerchEnabled = false;
  saver->request_save();
  // No wait here: the save must be complete when request_save returns.
  EXPECT_FALSE(saver->busy());
  EXPECT_FALSE(on_disk().autoPerchEnabled);
}

TEST_F(Saver, APoisonedRecordIsNotWritten) {
  auto saver = std::make_shared<user_settings::LatestPreferencesSaver>(platform, shared_record());
  poison(preferences);
  saver->request_save();
  // Waiting first makes the missing file meaningful, since a save still running could create it
  // after the check.
  wait_idle(*saver);
  EXPECT_FALSE(std::filesystem::exists(config() / user_settings::kPreferencesFileName));
}

}  // namespace
}  // namespace kivo::settings_testing
