// The preference commands through the program's headless page host: a started program on the
// simulated desktop, called over loopback HTTP as the pages call it.
#include <algorithm>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "app/startup/setup.hpp"
#include "app/startup/startup.hpp"
#include "app_config/grant.hpp"
#include "platform/sim/headless_host.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "settings/credential_store.hpp"
#include "unit/settings/settings_fixture.hpp"
#include "support/json.hpp"

namespace kivo::lib {
namespace {

using settings_testing::read_file;
using settings_testing::TempDir;

// Each test gets a whole started program: the test thread posts commands over HTTP while `loop`
// runs the scheduler on a second thread. Tests can also reach past HTTP into `desktop` and
// `startup` to check state the pages never see.
class HeadlessPreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    ::unsetenv("KIVO_USE_OS_KEYCHAIN");
    // Runs after the environment points at the temporary home and before start_up and run_setup,
    // so files an override writes are already there when setup reads the stored preferences.
    before_start();
    platform::sim::SimOptions options;
    options.app = {"KivoTovli", "2.1.7", "com.kivotovli.kivo"};
    options.clock = &support::system_clock();
    options.task_mode = platform::sim::SimScheduler::TaskMode::Threads;
    desktop = std::make_unique<platform::sim::SimDesktop>(options);
    startup = start_up(desktop->platform(), {}, desktop->audio);
    // Page calls pass the same window and command check as local pages, so a command the named
    // window may not use is refused here too.
    desktop->bridge.set_gate([](const platform::PageCall& call) {
      return app_config::check_page_call(call.window, call.command, app_config::OriginKind::local);
    });
    ASSERT_TRUE(run_setup(*startup.app, startup.outbox, false).ok());
    host = std::make_unique<platform::sim::HeadlessHost>(desktop->bridge, nullptr);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the client below
    // asks the host which one it got.
    ASSERT_TRUE(host->start(0).ok());
    loop = std::thread([this] { desktop->scheduler.run_loop(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", host->port());
    client->set_read_timeout(10, 0);
  }
  // The host stops first so no new call arrives, then the scheduler stop lets run_loop return. The
  // join must come last but cannot be left out: destroying a joinable std::thread ends the
  // process.
  void TearDown() override {
    host->stop();
    desktop->scheduler.stop();
    loop.join();
  }

  // Files a previous run left, written before the program starts.
  virtual void before_start() {}

  // The command's answer: {"ok":true,"value":...} or {"ok":false,"error":...}.
  json::Value invoke(std::string_view command, json::Value args) {
    json::Value body = json::Value::object({{"window", "optimizer"}, {"command", command}, {"args", std::move(args)}});
    auto res = client->Post("/__kivo/invoke", {{"X-Kivo-Token", host->token()}}, json::write(body), "application/json");
    EXPECT_TRUE(res);
    // A call without an HTTP response has already failed the expectation above. This is EXPECT
    // plus a return because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    if (!res) return {};
    auto v = json::parse(res->body);
    EXPECT_TRUE(v.ok()) << res->body;
    return v.ok() ? *v : json::Value();
  }

  // The directory is named after the third field of options.app in SetUp; the two strings must
  // change together.
  std::filesystem::path config_dir() const { return home.path() / "com.kivotovli.kivo"; }

  // Members are destroyed in reverse order, so the directory outlives the client, host, startup
  // and desktop, and `startup` goes before the desktop whose platform it was given.
  TempDir home;
  std::unique_ptr<platform::sim::SimDesktop> desktop;
  Startup startup;
  std::unique_ptr<platform::sim::HeadlessHost> host;
  std::thread loop;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(HeadlessPreferences, SaveThenGetRoundTripsAndTheKeyStaysInTheVault) {
  auto before = invoke("get_user_preferences", json::Value::object());
  ASSERT_EQ(*before.find("ok"), json::Value(true)) << json::write(before);
  EXPECT_EQ(*before.find("value")->find("existsOnDisk"), json::Value(false));

  // A copy of the full record, so the edits below change a few fields and send the others back as
  // they were read.
  json::Value prefs = *before.find("value")->find("preferences");
  prefs.set("autoClearOnOpen", false);
  // Set as a float on purpose. The check after the save expects the text 0.3; widened to double,
  // the same value would print as 0.30000001192092896.
  prefs.find("audio")->set("typingVolume", 0.3f);
  prefs.set("clientProfile", *json::parse(R"({"locale": "en", "modelSettings": {"providerMode": "deepseek",
      "deepseekApiKey": "sk-headless-123", "customBaseUrl": "", "customModelName": "", "customApiKey": ""}})"));
  prefs.find("magicOptimize")->set("enabled", false);
  // Drops events from startup and the first read, so the count of one below belongs to this save.
  desktop->bridge.clear_emitted();
  auto saved = invoke("save_user_preferences", json::Value::object({{"preferences", prefs}}));
  ASSERT_EQ(*saved.find("ok"), json::Value(true)) << json::write(saved);
  // The save's own events, in order; the running activity loop may emit its samples in between.
  std::vector<std::string> events;
  for (const auto& e : desktop->bridge.emitted())
    if (e.event == "kivo://magic-state" || e.event == "kivo://user-preferences-updated") events.push_back(e.event);
  // The loop can emit a magic state of its own too, so look for the save's pair, in order.
  const auto updated = std::find(events.begin(), events.end(), "kivo://user-preferences-updated");
  ASSERT_NE(updated, events.end()) << events.size();
  EXPECT_EQ(std::count(events.begin(), events.end(), "kivo://user-preferences-updated"), 1);
  // The search stops at `updated`, so getting `updated` back means no magic state came before the
  // preferences event.
  EXPECT_NE(std::find(events.begin(), updated, "kivo://magic-state"), updated);

  auto after = invoke("get_user_preferences", json::Value::object());
  ASSERT_EQ(*after.find("ok"), json::Value(true));
  EXPECT_EQ(*after.find("value")->find("existsOnDisk"), json::Value(true));
  const json::Value& got = *after.find("value")->find("preferences");
  // What the save answered and what a later read answers must be the same text, field order
  // included.
  EXPECT_EQ(json::write(got), json::write(*saved.find("value")));
  EXPECT_EQ(*got.find("autoClearOnOpen"), json::Value(false));
  EXPECT_EQ(json::write(*got.find("audio")->find("typingVolume")), "0.3");
  // The page still receives the real key, although the file checked next holds only a blank string
  // in that field.
  EXPECT_EQ(got.find("clientProfile")->find("modelSettings")->find("deepseekApiKey")->as_string(), "sk-headless-123");

  const std::string file = read_file(config_dir() / "user_preferences.json");
  EXPECT_EQ(file.find("sk-headless-123"), std::string::npos);
  EXPECT_NE(file.find("\"deepseekApiKey\": \"\""), std::string::npos);
  EXPECT_EQ(credential_store::load_credentials(config_dir(), {}).deepseek, "sk-headless-123");

  // An unknown status is refused, and the error text repeats the rejected word.
  auto bad = invoke("set_onboarding_status", json::Value::object({{"status", "Done"}}));
  EXPECT_EQ(json::write(bad), R"({"ok":false,"error":"无效的引导状态: Done"})");
}

// Reading the snapshot creates companion.json in an empty profile. The separately requested stamp
// must equal the one in the snapshot, so seeding does not make the page's copy look stale at once.
TEST_F(HeadlessPreferences, CompanionSnapshotSeedsTheProfile) {
  auto snap = invoke("read_companion_snapshot", json::Value::object());
  ASSERT_EQ(*snap.find("ok"), json::Value(true)) << json::write(snap);
  EXPECT_TRUE(snap.find("value")->find("legacyOverride")->is_null());
  EXPECT_TRUE(std::filesystem::exists(config_dir() / "companion.json"));
  auto stamp = invoke("companion_config_stamp", json::Value::object());
  EXPECT_EQ(*stamp.find("value"), *snap.find("value")->find("stamp"));
}

class HeadlessSetup : public HeadlessPreferences {
 protected:
  void before_start() override {
    settings_testing::write_file(config_dir() / "user_preferences.json",
                                 R"({"schemaVersion": 2, "audio": {"typingVolume": 0.2}, "onboarding": {"status": "skipped"}})");
    settings_testing::write_file(config_dir() / "companion-enabled.json", "false");
  }
};

TEST_F(HeadlessSetup, SetupLoadsTheStoredPreferencesAndTheCompanionSwitch) {
  SharedAppState& state = startup.app->state();
  EXPECT_TRUE(state.prefs_persisted.load());
  auto prefs = *state.preferences.get();
  // Exact comparison works because the stored 0.2 is read into a float and 0.2f is that same
  // nearest float.
  EXPECT_EQ(prefs.audio.typingVolume, 0.2f);
  EXPECT_EQ(prefs.onboarding.status, user_settings::OnboardingStatus::Skipped);
  EXPECT_FALSE(state.activity.lock()->companion_enabled());
  auto state_answer = invoke("get_onboarding_state", json::Value::object());
  // The stored file gives only the status, so the other two fields show their defaults: null and
  // 0.
  EXPECT_EQ(json::write(*state_answer.find("value")), R"({"status":"skipped","completedVersion":null,"updatedAtMs":0})");
}

}  // namespace
}  // namespace kivo::lib
