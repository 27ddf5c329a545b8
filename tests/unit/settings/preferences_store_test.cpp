// Many writers of one preferences record: whatever the order and timing of their saves, every
// change a writer made is still in the file when it is read again after a restart.
#include <future>
#include <latch>
#include <thread>

#include "command_fixture.hpp"
#include "settings/preferences_file.hpp"
#include "settings/preferences_store.hpp"
#include "eventually.hpp"

namespace kivo::settings_testing {
namespace {

using namespace std::chrono_literals;
using user_settings::ReleaseChannel;
using user_settings::StoredUserPreferences;

// The simulated scheduler, except that no thread can be started.
class NoThreadScheduler final : public platform::Scheduler {
 public:
  explicit NoThreadScheduler(platform::Scheduler& inner) : inner_(inner) {}
  support::Clock& clock() override { return inner_.clock(); }
  bool run_on_main(platform::Job job) override { return inner_.run_on_main(std::move(job)); }
  void run_on_main_after(std::chrono::nanoseconds d, platform::Job job) override {
    inner_.run_on_main_after(d, std::move(job));
  }
  void spawn_task(platform::Job job) override { inner_.spawn_task(std::move(job)); }
  void spawn_blocking(platform::Job job) override { inner_.spawn_blocking(std::move(job)); }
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

struct Writers : CommandFixture {
  // Writers run on several threads here: nothing records what they send.
  Writers() {
    prefs_host.send_audio_settings = nullptr;
    prefs_host.emit = nullptr;
  }
  // What the next start of the program reads.
  StoredUserPreferences after_restart() {
    auto loaded = user_settings::load_preferences_internal(config(), user_settings::keychain_use(platform));
    EXPECT_TRUE(loaded.existsOnDisk);
    return loaded.preferences;
  }
  user_settings::PreferencesSlot slot() { return user_settings::slot_of(prefs_host); }

  // The native writers as the program runs them: each commits the one field it owns.
  void switch_auto_perch(bool on) {
    ASSERT_TRUE(user_settings::commit_preferences(slot(), [on](StoredUserPreferences& p) { p.autoPerchEnabled = on; }).ok());
  }
  void give_consent(bool granted) {
    ASSERT_TRUE(user_settings::commit_preferences(slot(), [granted](StoredUserPreferences& p) {
                  p.magicOptimize.consentGranted = granted;
                }).ok());
  }
  // A page whose copy is the defaults (stale by now) saves the volume it changed.
  void page_sets_volume(float volume) {
    StoredUserPreferences stale = user_settings::default_preferences();
    stale.audio.typingVolume = volume;
    ASSERT_TRUE(user_settings::save_user_preferences(prefs_host, stale, std::vector<std::string>{"audio.typingVolume"}).ok());
  }
};

// A writer that arrives while another is between its copy and its save waits for that save and
// builds on it, whichever command it is.
TEST_F(Writers, AWriterArrivingDuringAnotherSaveBuildsOnIt) {
  struct Second {
    const char* name;
    std::function<void()> write;
    std::function<bool(const StoredUserPreferences&)> kept;
  };
  const std::vector<Second> seconds{
      {"release channel", [this] { ASSERT_TRUE(user_settings::set_release_channel(prefs_host, "beta").ok()); },
       [](const StoredUserPreferences& p) { return p.releaseChannel == ReleaseChannel::Beta; }},
      {"page save", [this] { page_sets_volume(0.9f); },
       [](const StoredUserPreferences& p) { return p.audio.typingVolume == 0.9f; }},
      {"consent", [this] { give_consent(true); },
       [](const StoredUserPreferences& p) { return p.magicOptimize.consentGranted; }},
      {"onboarding", [this] { ASSERT_TRUE(user_settings::set_onboarding_status(prefs_host, "skipped").ok()); },
       [](const StoredUserPreferences& p) { return p.onboarding.status == user_settings::OnboardingStatus::Skipped; }},
  };
  for (const Second& second : seconds) {
    SCOPED_TRACE(second.name);
    ASSERT_TRUE(preferences.set(user_settings::default_preferences()).ok());
    persisted = true;

    // The auto-perch switch holds its copy while the second writer starts.
    std::promise<void> copied, release;
    auto released = release.get_future().share();
    std::thread first([&] {
      (void)user_settings::commit_preferences(slot(), [&](StoredUserPreferences& p) {
        p.autoPerchEnabled = false;
        copied.set_value();
        released.wait();
      });
    });
    copied.get_future().wait();
    std::thread other([&] { second.write(); });
    release.set_value();
    first.join();
    other.join();

    const StoredUserPreferences disk = after_restart();
    EXPECT_FALSE(disk.autoPerchEnabled);
    EXPECT_TRUE(second.kept(disk));
    EXPECT_EQ(*preferences.get(), disk);
  }
}

// Writers racing without any order, round after round: each field ends on its writer's last value.
TEST_F(Writers, RacingWritersEachKeepTheirLastChange) {
  for (int round = 0; round < 20; ++round) {
    const bool odd = round % 2 == 1;
    const float volume = static_cast<float>(round) / 20.0f;
    std::latch start(4);
    auto at_once = [&](auto write) {
      return std::thread([&, write] {
        start.arrive_and_wait();
        write();
      });
    };
    std::vector<std::thread> writers;
    writers.push_back(at_once([&] { switch_auto_perch(odd); }));
    writers.push_back(at_once([&] { (void)user_settings::set_release_channel(prefs_host, odd ? "beta" : "stable"); }));
    writers.push_back(at_once([&] { give_consent(!odd); }));
    writers.push_back(at_once([&] { page_sets_volume(volume); }));
    for (auto& w : writers) w.join();

    const StoredUserPreferences disk = after_restart();
    ASSERT_EQ(disk.autoPerchEnabled, odd) << "round " << round;
    ASSERT_EQ(disk.releaseChannel, odd ? ReleaseChannel::Beta : ReleaseChannel::Stable) << "round " << round;
    ASSERT_EQ(disk.magicOptimize.consentGranted, !odd) << "round " << round;
    ASSERT_EQ(disk.audio.typingVolume, volume) << "round " << round;
    ASSERT_EQ(*preferences.get(), disk);
  }
}

TEST_F(Writers, AFailedSaveOrAFailedHolderChangesNothing) {
  persisted = false;
  write_file(config(), "a file where the directory should be");
  const auto before = *preferences.get();
  EXPECT_FALSE(user_settings::commit_preferences(slot(), [](StoredUserPreferences& p) { p.autoPerchEnabled = false; }).ok());
  EXPECT_EQ(*preferences.get(), before);
  EXPECT_FALSE(persisted);
  std::filesystem::remove(config());

  poison(preferences);
  auto refused = user_settings::commit_preferences(slot(), [](StoredUserPreferences& p) { p.autoPerchEnabled = false; });
  EXPECT_EQ(refused.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(std::filesystem::exists(config() / user_settings::kPreferencesFileName));
}

// A load (which may rewrite an older file) never replaces what a writer saved first.
TEST_F(Writers, ALoadNeverReplacesANewerSave) {
  EXPECT_FALSE(user_settings::load_unless_persisted(slot(), 1)->existsOnDisk);
  EXPECT_FALSE(persisted);
  write_file(config() / user_settings::kPreferencesFileName, R"({"autoClearOnOpen": false})");
  auto loaded = user_settings::load_unless_persisted(slot(), 1);
  EXPECT_TRUE(loaded->existsOnDisk);
  EXPECT_FALSE(preferences.get()->autoClearOnOpen);
  EXPECT_TRUE(persisted);

  ASSERT_TRUE(user_settings::set_release_channel(prefs_host, "beta").ok());
  // An older file put back behind the program's back (a legacy one, which a load would rewrite).
  write_file(config() / user_settings::kPreferencesFileName, R"({"autoClearOnOpen": true})");
  auto answer = user_settings::load_unless_persisted(slot(), 1);
  EXPECT_EQ(answer->preferences.releaseChannel, ReleaseChannel::Beta);
  EXPECT_FALSE(answer->preferences.autoClearOnOpen);
  EXPECT_EQ(preferences.get()->releaseChannel, ReleaseChannel::Beta);
}

struct Deferred : Writers {
  std::shared_ptr<user_settings::DeferredPreferencesCommits> make(platform::Platform p) {
    return std::make_shared<user_settings::DeferredPreferencesCommits>(p, slot(), std::weak_ptr<void>());
  }
  void wait_idle(user_settings::DeferredPreferencesCommits& commits) {
    (void)kivo::testing::eventually([&] { return !commits.busy(); });
    ASSERT_FALSE(commits.busy());
  }
};

TEST_F(Deferred, TheNewestRequestOfEachNameReachesTheFileWithoutLosingOtherWriters) {
  auto commits = make(platform);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        commits->request("ratios" + std::to_string(t), [t, i](StoredUserPreferences& p) {
          p.preferredRimRatios["app" + std::to_string(t)] = i / 30.0;
        });
      }
    });
  }
  // A synchronous writer in the middle of the burst.
  writers.emplace_back([&] { ASSERT_TRUE(user_settings::set_release_channel(prefs_host, "beta").ok()); });
  for (auto& w : writers) w.join();
  wait_idle(*commits);
  const auto disk = after_restart();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(disk.preferredRimRatios.at("app" + std::to_string(t)), 29 / 30.0);
  EXPECT_EQ(disk.releaseChannel, ReleaseChannel::Beta);
}

TEST_F(Deferred, WithoutAThreadTheCommitRunsOnTheCaller) {
  NoThreadScheduler no_threads(desktop.scheduler);
  platform::Platform limited{no_threads,       desktop.process,   desktop.windows,    desktop.bridge,
                             desktop.menus,    desktop.shortcuts, desktop.login_item, desktop.launcher,
                             desktop.pasteboard, desktop.keyboard, desktop.workspace, desktop.input,
                             desktop.accessibility, desktop.keychain, desktop.audio};
  auto commits = make(limited);
  commits->request("ratios", [](StoredUserPreferences& p) { p.preferredRimRatios["Notes"] = 0.5; });
  EXPECT_FALSE(commits->busy());
  EXPECT_EQ(after_restart().preferredRimRatios.at("Notes"), 0.5);
}

}  // namespace
}  // namespace kivo::settings_testing
