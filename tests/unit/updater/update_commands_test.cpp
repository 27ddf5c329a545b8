/*
 * Drives the update commands through the app's invoke interface and checks their replies together
 * with the events they emit. The fixture serves manifests from a local HTTPS server and points the
 * preferences at it, so a check runs from the stored settings to the event payload. The tests
 * cover the configuration status, the rule for silent checks, the delayed check after setup, a
 * signed download that ends as a staged archive, and the opening of release pages. Time is moved
 * by hand through the app's manual clock.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "unit/app/app_fixture.hpp"
#include "app/startup/setup.hpp"
#include "https_server.hpp"
#include "minisign_fixture.hpp"
#include "support/json.hpp"
#include "updater/endpoints.hpp"
#include "updater/update_commands.hpp"
#include "updater/rollout.hpp"

namespace kivo::app_updater {
namespace {

using lib::testing::StartedApp;

constexpr const char* kOffer = R"({"version":"2.2.0","url":"https://dl.example/k.tar.gz","signature":"sig"})";

// Dereferences the parse result without a check, so the text passed in must be valid JSON.
json::Value args_of(const std::string& text) { return *json::parse(text); }

// Returns copies in the order of emission, so they stay usable after the bridge's list is cleared.
std::vector<platform::sim::EmittedEvent> events_named(StartedApp& app, std::string_view name) {
  std::vector<platform::sim::EmittedEvent> out;
  for (auto& e : app.desktop.bridge.emitted())
    if (e.event == name) out.push_back(e);
  return out;
}

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The check appends "/updates/latest-stable.json" to the custom endpoint, so tests configure
    // just "/feed" for an offer or "/quiet" for a 204.
    server.routes().Get("/feed/updates/latest-stable.json", [](const httplib::Request&, httplib::Response& s) {
      s.set_content(kOffer, "application/json");
    });
    server.routes().Get("/quiet/updates/latest-stable.json", [](const httplib::Request&, httplib::Response& s) {
      s.status = 204;
    });
    server.start();
  }

  void use_endpoint(const std::string& path) {
    // The lock lasts for this one statement, so it is free again before a command needs the
    // preferences.
    app.state().preferences.lock()->customUpdateEndpoint = server.url(path);
  }

  // Both endpoint variables are cleared for the duration of a test, so settings on the host cannot
  // replace the expected endpoints. They stand above `app` so that this happens before the app is
  // constructed.
  test::ScopedEnv primary{std::string(kPrimaryEndpointVar), std::nullopt};
  test::ScopedEnv fallback{std::string(kFallbackEndpointVar), std::nullopt};
  test::HttpsServer server;
  StartedApp app;
};

TEST_F(UpdateCommands, ConfigStatusFollowsThePreferences) {
  std::string id = app.state().preferences.lock()->installClientId;
  auto reply = app.invoke("get_app_update_config", json::Value::object({}), "optimizer");
  ASSERT_TRUE(reply->value()) << reply->error().value_or("");
  auto status = json::decode<AppUpdateConfigStatus>(*reply->value());
  ASSERT_TRUE(status);
  auto stable = default_builtin_channel_endpoints(ReleaseChannel::Stable);
  EXPECT_EQ(status->currentVersion, "2.1.7");
  EXPECT_EQ(status->channel, ReleaseChannel::Stable);
  EXPECT_EQ(status->installClientId, id);
  EXPECT_EQ(status->rolloutBucket, rollout_bucket(id));
  EXPECT_EQ(status->primaryEndpoint, stable[0]);
  EXPECT_EQ(status->fallbackEndpoint, stable[1]);
  EXPECT_TRUE(status->canWriteAppBundle);

  // No restart or reload follows; the next call must already report the beta endpoint, so the
  // status is worked out from the preferences on each call.
  app.state().preferences.lock()->releaseChannel = user_settings::ReleaseChannel::Beta;
  auto beta = json::decode<AppUpdateConfigStatus>(*app.invoke("get_app_update_config", json::Value::object({}))->value());
  EXPECT_EQ(beta->primaryEndpoint, default_builtin_channel_endpoints(ReleaseChannel::Beta)[0]);

  // A preferences lock whose holder failed: defaults and a fresh, unsaved id.
  try {
    // The guard is released while the exception unwinds, which marks the preferences as failed.
    // The stored channel is Beta at this point, so the Stable reported below shows that defaults
    // are used in place of the stored values.
    auto held = app.state().preferences.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  auto fallback_status =
      json::decode<AppUpdateConfigStatus>(*app.invoke("get_app_update_config", json::Value::object({}))->value());
  EXPECT_EQ(fallback_status->channel, ReleaseChannel::Stable);
  EXPECT_NE(fallback_status->installClientId, id);
  EXPECT_FALSE(fallback_status->installClientId.empty());
}

TEST_F(UpdateCommands, CheckAnswersAndEmitsByTheSilentRule) {
  use_endpoint("/feed");
  auto reply = app.invoke("check_app_update", args_of(R"({"silent":true})"), "optimizer");
  ASSERT_TRUE(reply->value()) << reply->error().value_or("");
  auto result = json::decode<AppUpdateCheckResult>(*reply->value());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->available);
  EXPECT_EQ(result->update->endpointUsed, server.url("/feed/updates/latest-stable.json"));
  auto offered = events_named(app, kUpdateAvailableEvent);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].target, "");
  // The pages receive the same JSON as the caller of the command.
  EXPECT_EQ(json::write(offered[0].payload), json::write(*reply->value()));

  app.desktop.bridge.clear_emitted();
  use_endpoint("/quiet");
  // A missing or null `silent` behaves like true: the check succeeds, and without an offer nothing
  // is emitted.
  for (const char* args : {R"({"silent":true})", R"({})", R"({"silent":null})"}) {
    EXPECT_TRUE(app.invoke("check_app_update", args_of(args))->value()) << args;
  }
  EXPECT_TRUE(events_named(app, kUpdateAvailableEvent).empty());
  // With silent false the event goes out even though there is no update, so a page can show the
  // result of a check the user asked for.
  auto loud = app.invoke("check_app_update", args_of(R"({"silent":false})"));
  ASSERT_TRUE(loud->value());
  EXPECT_EQ(events_named(app, kUpdateAvailableEvent).size(), 1u);

  auto wrong = app.invoke("check_app_update", args_of(R"({"silent":"no"})"));
  EXPECT_EQ(wrong->error(),
            "invalid args `silent` for command `check_app_update`: invalid type: string \"no\", expected a boolean");
}

TEST_F(UpdateCommands, SetupChecksSilentlyAfterFifteenSeconds) {
  test::TempDir home;
  // Points configuration and cache at a temporary directory, because setup loads stored
  // preferences and must not touch those of the user running the tests.
  test::ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
  test::ScopedEnv cache("XDG_CACHE_HOME", home.path().string());
  ASSERT_TRUE(lib::run_setup(app.app(), app.startup.outbox, true));
  use_endpoint("/feed");  // setup has loaded the stored preferences by now
  // 14 seconds is just short of the delay and must produce no event; the further second reaches 15
  // and the check runs. Advancing the clock alone is not enough, run_pending lets the due work
  // execute.
  app.desktop.manual_clock()->advance(std::chrono::seconds(14));
  app.desktop.run_pending();
  EXPECT_TRUE(events_named(app, kUpdateAvailableEvent).empty());
  app.desktop.manual_clock()->advance(std::chrono::seconds(1));
  app.desktop.run_pending();
  EXPECT_EQ(events_named(app, kUpdateAvailableEvent).size(), 1u);
}

TEST_F(UpdateCommands, InstallArgumentAndProgressReachThePages) {
  // The error names the missing field inside the argument, so the update object is decoded before
  // any download begins.
  auto missing = app.invoke("download_and_install_update", args_of(R"({"update":{"version":"2.2.0"}})"));
  ASSERT_TRUE(missing->error());
  EXPECT_TRUE(missing->error()->starts_with("invalid args `update` for command `download_and_install_update`: "
                                            "missing field `currentVersion`"))
      << *missing->error();

  // An archive signed by a key given through the environment; the program runs outside a bundle.
  std::string archive = test::bundle_archive("Kivo.app", "kivo", "2.2.0").gz_bytes();
  // The handler captures its own copy of the archive, the same bytes that are signed below.
  server.routes().Get("/k.tar.gz", [archive](const httplib::Request&, httplib::Response& s) {
    s.set_content(archive, "application/gzip");
  });
  test::TempDir dir;
  test::ScopedEnv cache("XDG_CACHE_HOME", dir.path().string());
  // The executable path lies directly in the temporary directory and not inside an app bundle.
  // There is nothing to replace, so the install ends with UPDATE_STAGED_ONLY, delivered as a
  // normal reply and not as a command error.
  app.desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (dir / "kivo").string());
  std::mt19937_64 rng(3);
  test::MinisignSigner signer(rng);
  test::ScopedEnv key("KIVO_UPDATER_PUBKEY", signer.public_key_text());
  AppUpdateInfo offer;
  offer.version = "2.2.0";
  offer.currentVersion = "2.1.7";
  offer.downloadUrl = server.url("/k.tar.gz");
  // A prehashed signature over the exact bytes the server sends. Its trusted comment names 2.2.0,
  // the same release as the offer.
  offer.signature = signer.signature_text(minisign_verify::as_bytes(archive), true, "KivoTovli 2.2.0 linux-x86_64");
  offer.endpointUsed = server.url("/feed");
  offer.fallbackBrowserUrl = "https://pages.example/#download";

  auto reply = app.invoke("download_and_install_update", json::Value::object({{"update", json::encode(offer)}}));
  ASSERT_TRUE(reply->value()) << reply->error().value_or("");
  auto result = json::decode<AppUpdateInstallResult>(*reply->value());
  EXPECT_EQ(result->errorCode, "UPDATE_STAGED_ONLY") << result->message;
  auto progress = events_named(app, kUpdateProgressEvent);
  // Intermediate download events may vary in number, so just the first and last phases are fixed:
  // downloading comes first and verifying closes the sequence.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().payload.find("phase")->as_string(), "downloading");
  EXPECT_EQ(progress.back().payload.find("phase")->as_string(), "verifying");
  EXPECT_TRUE(result->stagedPath->starts_with(dir.path().string())) << *result->stagedPath;
}

TEST_F(UpdateCommands, OpenExternalUrlIsHttpsOnly) {
  // Surrounding blanks are removed and the scheme is compared without regard to case, but the URL
  // is passed on with its spelling unchanged.
  auto opened = app.invoke("open_external_update_url", args_of(R"({"url":"  HTTPS://Pages.example/Release "})"));
  EXPECT_TRUE(opened->value()) << opened->error().value_or("");
  EXPECT_TRUE(app.desktop.log.contains("open_url HTTPS://Pages.example/Release"));
  // The second literal needs the delimiter x because its text contains )" after alert(1, which
  // would end a plain raw string early.
  for (const char* bad : {R"({"url":"http://pages.example"})", R"x({"url":"javascript:alert(1)"})x"}) {
    auto refused = app.invoke("open_external_update_url", args_of(bad));
    EXPECT_EQ(refused->error(), "仅支持打开 HTTPS 发布页链接") << bad;
  }
  auto nul = app.invoke("open_external_update_url", json::Value::object({{"url", std::string("https://a\0b", 11)}}));
  EXPECT_EQ(nul->error(), "无效的 URL 字符串");
}

}  // namespace
}  // namespace kivo::app_updater
