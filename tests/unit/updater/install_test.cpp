/*
 * Runs whole updates against a local HTTPS server: the archive is downloaded, its signature and
 * signed release name are checked, then it is unpacked, swapped into a bundle under a temporary
 * folder and relaunched. The fixture supplies the routes, the signer and a host whose callbacks
 * record events and the exit status. Routes and offer() read the archive member when called, so a
 * test sets the archive first, then asks for an offer, then installs. Progress events also reach a
 * hook that some tests use to change files on disk at a chosen phase.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <random>

#include "https_server.hpp"
#include "minisign_fixture.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/json.hpp"
#include "update_fixtures.hpp"
#include "updater/archive_download.hpp"
#include "updater/update_install.hpp"
#include "updater/update_target.hpp"

namespace kivo::app_updater {
namespace {

namespace fs = std::filesystem;

// The program "runs" from <dir>/Applications/Kivo.app/Contents/MacOS/kivo (or from elsewhere).
class Install : public ::testing::Test {
 protected:
  Install() : rng(7), signer(rng) {}

  void SetUp() override {
    old_bundle = test::make_bundle(dir / "Applications", "Kivo.app", "kivo", "2.1.7");
    // The path passed last is where the new bundle's executable writes its version when started,
    // which lets tests see that the relaunch happened. The handlers below capture this, so an
    // archive assigned after SetUp is the one served.
    archive = test::bundle_archive("Kivo.app", "kivo", "2.2.0", dir / "relaunched").gz_bytes();
    auto& r = server.routes();
    r.Get("/good.tar.gz", [this](const httplib::Request&, httplib::Response& s) {
      s.set_content(archive, "application/gzip");
    });
    r.Get("/impostor.tar.gz", [this](const httplib::Request&, httplib::Response& s) {
      s.set_content(test::bundle_archive("Kivo.app", "kivo", "6.6.6").gz_bytes(), "application/gzip");
    });
    r.Get("/chunked.tar.gz", [this](const httplib::Request&, httplib::Response& s) {
      // Sends up to 100 bytes a call and no total length: an archive of 250 bytes goes out as 100,
      // 100 and 50, and the call at offset 250 ends the stream.
      s.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= archive.size()) {
          sink.done();
          return true;
        }
        std::size_t n = std::min<std::size_t>(100, archive.size() - offset);
        sink.write(archive.data() + offset, n);
        return true;
      });
    });
    r.Get("/traversal.tar.gz", [this](const httplib::Request&, httplib::Response& s) {
      s.set_content(traversal, "application/gzip");
    });
    r.Get("/declared-too-large", [](const httplib::Request&, httplib::Response& s) {
      // Declares one byte above the cap and sends no body, so only the declared length can lead to
      // the size refusal.
      s.set_content_provider(kArchiveSizeCap + 1, "application/gzip",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    });
    r.Get("/endless", [](const httplib::Request&, httplib::Response& s) {
      auto chunk = std::make_shared<std::string>(1 << 20, 'z');
      s.set_chunked_content_provider("application/gzip", [chunk](std::size_t offset, httplib::DataSink& sink) {
        // Ends the stream once more than 64 MiB are out, so a client that did not enforce its cap
        // would still finish.
        if (offset > (64u << 20)) return false;
        return sink.write(chunk->data(), chunk->size());
      });
    });
    r.Get("/gone", [](const httplib::Request&, httplib::Response& s) { s.status = 404; });
    r.Get("/slow.tar.gz", [this](const httplib::Request&, httplib::Response& s) {
      // Tells the test that the request arrived, then holds the reply until the test lets go.
      // slow_release must be set before this route is asked, and a second request would make
      // set_value throw, as a promise is fulfilled once.
      slow_entered.set_value();
      slow_release.wait();
      s.set_content(archive, "application/gzip");
    });
    server.start();
    desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (old_bundle / "Contents" / "MacOS" / "kivo").string());
  }

  UpdaterHost host() {
    UpdaterHost h;
    h.scheduler = &desktop.scheduler;
    h.launcher = &launcher;
    h.process = &desktop.process;
    // Runs inside the installer's own emit call, so the installer waits while on_event changes
    // files; that is what lets tests act at a chosen phase.
    h.emit_to_all_pages = [this](std::string_view event, const json::Value& payload) {
      auto decoded = *json::decode<AppUpdateProgressPayload>(payload);
      {
        // Two installs can run on two threads, so recording is locked. The hook is called after
        // the lock is dropped, so it may take events_mutex itself.
        std::lock_guard<std::mutex> g(events_mutex);
        EXPECT_EQ(event, kUpdateProgressEvent);
        events.push_back(decoded);
      }
      if (on_event) on_event(decoded);
    };
    h.application_cache_directory = [this] { return std::optional<fs::path>(dir / "cache"); };
    h.exit_application = [this](int status) { exit_status = status; };
    std::string key = signer.public_key_text();
    h.env = [key](std::string_view name) -> std::optional<std::string> {
      if (name == kUpdaterPubkeyVar) return key;
      return std::nullopt;
    };
    return h;
  }

  // Signs the archive as it is at this moment, so changing it afterwards makes the signature
  // wrong. The URLs are not tied to it, which is how the impostor cases get a signature that does
  // not match their download.
  AppUpdateInfo offer(std::string primary, std::vector<std::string> fallbacks = {}) {
    AppUpdateInfo u;
    u.version = "2.2.0";
    u.currentVersion = "2.1.7";
    u.downloadUrl = std::move(primary);
    u.fallbackUrls = std::move(fallbacks);
    u.signature = signer.signature_text(minisign_verify::as_bytes(archive), true, "KivoTovli 2.2.0 linux-x86_64");
    u.endpointUsed = "https://e/m.json";
    u.fallbackBrowserUrl = "https://pages.example/#download";
    return u;
  }

  // Collapses runs of the same phase: downloading, downloading, verifying becomes two entries, so
  // the result does not depend on how many progress events a download sent. It reads events
  // without the lock, so call it when no install is running.
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (out.empty() || out.back() != e.phase) out.push_back(e.phase);
    return out;
  }

  fs::path staging() { return dir / "cache" / "kivo_updater_staging"; }

  test::TempDir dir;
  std::mt19937_64 rng;
  test::MinisignSigner signer;
  test::HttpsServer server;
  platform::sim::SimDesktop desktop;
  test::PosixLauncher launcher;
  fs::path old_bundle;
  std::string archive;
  // Resolved from an extraction folder inside staging(), Kivo.app/.. is that folder, the next ..
  // is staging() and the third is dir/cache, so an unchecked unpack would write dir/cache/escaped.
  std::string traversal =
      test::bundle_archive("Kivo.app", "kivo", "2.2.0").file("Kivo.app/../../../escaped", "x").gz_bytes();
  std::mutex events_mutex;
  std::vector<AppUpdateProgressPayload> events;
  std::optional<int> exit_status;
  std::function<void(const AppUpdateProgressPayload&)> on_event;  // after the event is recorded
  std::promise<void> slow_entered;
  std::shared_future<void> slow_release;
};

TEST_F(Install, BadSignatureOnPrimaryGoodOnMirrorSwapsAndRelaunches) {
  auto result = execute_update_install(host(), offer(server.url("/impostor.tar.gz"), {server.url("/good.tar.gz")}));
  ASSERT_TRUE(result.ok) << result.errorCode.value_or("") << " " << result.message;
  EXPECT_EQ(result.installedVersion, "2.2.0");
  EXPECT_EQ(result.stagedPath, old_bundle.string());
  EXPECT_EQ(result.message, "v2.2.0 数字签名校验与原子替换已完成，正在自动重启Kivo…");
  EXPECT_FALSE(result.requiresManualDownload);
  EXPECT_FALSE(result.fallbackBrowserUrl);

  // The failed signature adds no error phase while another source is left; the mirror simply
  // starts a new round of downloading and verifying.
  EXPECT_EQ(phases(), (std::vector<std::string>{"downloading", "verifying", "downloading", "verifying", "extracting",
                                                "installing", "done"}));
  // The mirror's download counts again from the start, and a declared length ends at 100 %.
  auto second_download = std::find_if(events.begin() + 1, events.end(), [](const auto& e) {
    return e.phase == "verifying";
  }) + 1;
  EXPECT_LE(second_download->downloadedBytes, archive.size());
  const auto& last_download = *(std::find_if(events.rbegin(), events.rend(), [](const auto& e) {
    return e.phase == "downloading";
  }));
  EXPECT_EQ(last_download.downloadedBytes, archive.size());
  EXPECT_EQ(last_download.totalBytes, archive.size());
  EXPECT_EQ(last_download.percent, 100);
  for (const auto& e : events)
    if (e.percent) {
      EXPECT_LE(*e.percent, 100);
    }

  EXPECT_EQ(test::read_file(old_bundle / "Contents" / "Info.txt"), "2.2.0");
  EXPECT_TRUE(fs::is_empty(staging()));  // archive and extraction directory are gone
  // The new executable was started, and only then did the program exit.
  EXPECT_EQ(test::read_file(dir / "relaunched"), "2.2.0\n");
  EXPECT_EQ(exit_status, 0);
}

TEST_F(Install, LinuxBundleIsSwappedAndItsExecutableRelaunchedWithThisRunsArguments) {
  fs::path bundle = test::make_linux_bundle(dir / "opt", "KivoTovli", "kivo-tovli", "2.1.7");
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (bundle / "bin" / "kivo-tovli").string());
  archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.2.0", dir / "relaunched").gz_bytes();
  auto result = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  ASSERT_TRUE(result.ok) << result.errorCode.value_or("") << " " << result.message;
  EXPECT_EQ(result.stagedPath, bundle.string());
  EXPECT_EQ(phases().back(), "done");
  EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.2.0");
  EXPECT_EQ(test::read_file(dir / "relaunched"), "2.2.0\n");
  EXPECT_EQ(exit_status, 0);
  // Nothing but the bundle is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "opt"), fs::directory_iterator()), 1);

  // A .app archive is no update for a Linux bundle: the old one stays.
  archive = test::bundle_archive("Kivo.app", "kivo-tovli", "2.3.0").gz_bytes();
  // offer() signs the new archive correctly, so the signature passes and the wrong layout is what
  // gets it refused.
  auto refused = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  EXPECT_EQ(refused.errorCode, "INVALID_APP_ARCHIVE");
  EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.2.0");
}

// The manifest is not signed: only the version the signer named installs, and an older one only as
// the rollback its signer made for the running version and the manifest offers.
TEST_F(Install, OnlyTheSignedReleaseInstalls) {
  fs::path bundle = test::make_linux_bundle(dir / "opt", "KivoTovli", "kivo-tovli", "2.1.7");
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (bundle / "bin" / "kivo-tovli").string());
  const std::string running(current_version());
  // The table is written around 2.1.7: 2.1.0 must be older and 2.2.0 newer. A changed program
  // version stops the test here instead of quietly altering what the cases mean.
  ASSERT_EQ(running, "2.1.7");
  auto sign = [this](const std::optional<std::string>& comment) {
    std::string text = signer.signature_text(minisign_verify::as_bytes(archive), true, comment.value_or(""));
    if (comment) return text;
    // With newlines at 10 and 30, the inner find gives 10, the outer one starts at 11 and gives
    // 30, and substr(0, 31) keeps both lines with their ends.
    return text.substr(0, text.find('\n', text.find('\n') + 1) + 1);  // two lines: no trusted comment
  };
  // Each archive is signed over its own bytes, so what varies is the signed comment, the
  // manifest's claim and the bundle's marker. Offering 9.9.9 when the comment names 2.1.0 is a
  // mismatch. Offering 2.1.0 as itself matches, but it is below 2.1.7 and needs both the
  // manifest's rollback flag and a comment listing the running version.
  struct Case {
    const char* name;
    std::string offered;
    bool rollback;
    std::string archive_version;  // the bundle marker's
    std::optional<std::string> comment;
    const char* code;
    std::string archive_platform = {};  // the bundle marker's; this build's when empty
  } cases[] = {
      {"old release offered as a newer one", "9.9.9", false, "2.1.0", "KivoTovli 2.1.0 linux-x86_64",
       "RELEASE_VERSION_MISMATCH"},
      {"old release offered as itself", "2.1.0", false, "2.1.0", "KivoTovli 2.1.0 linux-x86_64",
       "RELEASE_DOWNGRADE_REFUSED"},
      {"manifest rollback the signer never made", "2.1.0", true, "2.1.0", "KivoTovli 2.1.0 linux-x86_64",
       "RELEASE_DOWNGRADE_REFUSED"},
      {"rollback signed for another version", "2.1.0", true, "2.1.0",
       "KivoTovli 2.1.0 linux-x86_64 rollback-from 2.1.5", "RELEASE_DOWNGRADE_REFUSED"},
      {"signed rollback the manifest does not offer", "2.1.0", false, "2.1.0",
       "KivoTovli 2.1.0 linux-x86_64 rollback-from " + running, "RELEASE_DOWNGRADE_REFUSED"},
      {"comment naming no version", "2.2.0", false, "2.2.0", "timestamp:1 file:k.tar.gz", "RELEASE_VERSION_MISMATCH"},
      {"no trusted comment", "2.2.0", false, "2.2.0", std::nullopt, "RELEASE_VERSION_MISMATCH"},
      {"bundle marker of another release", "2.2.0", false, "2.1.0", "KivoTovli 2.2.0 linux-x86_64",
       "RELEASE_VERSION_MISMATCH"},
      {"release of another platform", "2.2.0", false, "2.2.0", "KivoTovli 2.2.0 linux-riscv64",
       "RELEASE_PLATFORM_MISMATCH", "linux-riscv64"},
  };
  for (const auto& c : cases) {
    archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", c.archive_version, {}, c.archive_platform).gz_bytes();
    AppUpdateInfo u = offer(server.url("/good.tar.gz"));
    u.version = c.offered;
    u.isRollback = c.rollback;
    u.signature = sign(c.comment);
    auto result = execute_update_install(host(), u);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.errorCode, c.code) << c.name << ": " << result.message;
    EXPECT_FALSE(result.stagedPath) << c.name;
    EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.1.7") << c.name;
    EXPECT_TRUE(!fs::exists(staging()) || fs::is_empty(staging())) << c.name;
  }

  // The rollback the manifest offers and the signer made for this version goes through.
  archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.1.6").gz_bytes();
  AppUpdateInfo rollback = offer(server.url("/good.tar.gz"));
  rollback.version = "2.1.6";
  rollback.isRollback = true;
  // The signer lists the versions this release may replace as a rollback, separated by commas. The
  // running 2.1.7 is second in 2.1.5,2.1.7, so looking at the first entry alone would refuse it.
  // The failed cases above left the bundle at 2.1.7.
  rollback.signature = sign("KivoTovli 2.1.6 linux-x86_64 rollback-from 2.1.5," + running);
  auto result = execute_update_install(host(), rollback);
  ASSERT_TRUE(result.ok) << result.errorCode.value_or("") << " " << result.message;
  EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.1.6");
}

// Whatever lies under the staged archive's name once its bytes verified (here swapped between the
// check and the unpacking), the install unpacks the bytes that verified.
TEST_F(Install, TheVerifiedBytesAreWhatInstallsWhateverLiesInTheStagingFolder) {
  fs::path bundle = test::make_linux_bundle(dir / "opt", "KivoTovli", "kivo-tovli", "2.1.7");
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (bundle / "bin" / "kivo-tovli").string());
  archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.2.0", dir / "relaunched").gz_bytes();
  // Same layout and version as the real release, plus one extra file, so finding planted in the
  // installed bundle would show that the swapped bytes were used.
  const std::string swapped = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.2.0")
                                  .file("KivoTovli/bin/planted", "#!/bin/sh\necho the other user's code\n", 0755)
                                  .gz_bytes();
  int swaps = 0;
  on_event = [&](const AppUpdateProgressPayload& p) {
    if (p.phase != "extracting") return;
    for (const auto& entry : fs::directory_iterator(staging())) {
      if (!entry.path().filename().string().starts_with("verified_release_")) continue;
      test::write_file(staging() / "swap.tmp", swapped);
      // Written under another name and then renamed over the archive, so the name passes to the
      // new file in one step, while a descriptor already open keeps the verified one.
      fs::rename(staging() / "swap.tmp", entry.path());
      ++swaps;
    }
  };
  auto result = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  // Without this count the test would pass even if the hook had found no archive to swap.
  ASSERT_EQ(swaps, 1);
  ASSERT_TRUE(result.ok) << result.errorCode.value_or("") << " " << result.message;
  EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.2.0");
  EXPECT_FALSE(fs::exists(bundle / "bin" / "planted"));
}

// The folder the release was unpacked in, swapped for another holding a bundle of someone else's
// between the last check and the rename: the install goes through the folder it unpacked, so the
// other bundle installs nothing.
TEST_F(Install, AnUnpackedFolderSwappedBeforeTheRenameInstallsNothingOfTheOther) {
  fs::path bundle = test::make_linux_bundle(dir / "opt", "KivoTovli", "kivo-tovli", "2.1.7");
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (bundle / "bin" / "kivo-tovli").string());
  archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.2.0", dir / "relaunched").gz_bytes();
  int swaps = 0;
  on_event = [&](const AppUpdateProgressPayload& p) {
    if (p.phase != "installing") return;
    for (const auto& entry : fs::directory_iterator(staging())) {
      const fs::path unpacked = entry.path();
      if (!unpacked.filename().string().starts_with("extract_")) continue;
      // The real folder moves away intact and a new one takes its name, with a bundle of the same
      // name and version. A later lookup by path finds the new one; a directory descriptor opened
      // earlier still leads to the moved folder.
      fs::rename(unpacked, dir / "moved-away");
      fs::create_directory(unpacked);
      const fs::path other = test::make_linux_bundle(unpacked, "KivoTovli", "kivo-tovli", "2.2.0");
      test::write_file(other / "bin" / "planted", "#!/bin/sh\necho the other user's code\n");
      ++swaps;
      // Stop here: the folder being listed has just changed, and the replacement also starts with
      // extract_, so going on could match it again.
      break;
    }
  };
  auto result = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  ASSERT_EQ(swaps, 1);
  EXPECT_FALSE(fs::exists(bundle / "bin" / "planted"));
  ASSERT_TRUE(result.ok) << result.errorCode.value_or("") << " " << result.message;
  EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.2.0");
}

// The user's own cache folder, left open to all by a tool: it is tightened, as the configuration
// folder is, and the update goes on.
TEST_F(Install, TheUsersOwnCacheLeftOpenIsTightenedAndTheUpdateInstalls) {
  fs::path bundle = test::make_linux_bundle(dir / "opt", "KivoTovli", "kivo-tovli", "2.1.7");
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (bundle / "bin" / "kivo-tovli").string());
  archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.2.0", dir / "relaunched").gz_bytes();
  fs::create_directories(dir / "cache");
  // Open to all but owned by this user, so the folder is brought to 0700 instead of being refused
  // as another user's would be.
  fs::permissions(dir / "cache", fs::perms::all);
  auto result = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  ASSERT_TRUE(result.ok) << result.errorCode.value_or("") << " " << result.message;
  EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.2.0");
  EXPECT_EQ(fs::status(dir / "cache").permissions(), fs::perms::owner_all);
}

// A pax size of 0 once made the check read a FIFO as file data while tar extracted it.
TEST_F(Install, MemberHiddenFromTheCheckIsRefused) {
  fs::path bundle = test::make_linux_bundle(dir / "opt", "KivoTovli", "kivo-tovli", "2.1.7");
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (bundle / "bin" / "kivo-tovli").string());
  // The extended header says the next member holds 0 bytes, yet carrier is followed by data that
  // is itself a tar header for a FIFO (type 6). A reader that honours the pax size takes that
  // block as the next member, KivoTovli/bin/pipe; one that goes by the plain header skips it as
  // file data.
  archive = test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.2.0")
                .pax({{"size", "0"}})
                .file("KivoTovli/bin/carrier", test::TarBuilder::header_block("KivoTovli/bin/pipe", '6', 0))
                .gz_bytes();
  auto result = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  EXPECT_EQ(result.errorCode, "UNSAFE_APP_ARCHIVE") << result.message;
  EXPECT_NE(result.message.find("KivoTovli/bin/pipe"), std::string::npos) << result.message;
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle / "bin" / "pipe")));
  EXPECT_EQ(test::read_file(bundle / "share" / "version.txt"), "2.1.7");
  EXPECT_TRUE(fs::is_empty(staging()));
}

TEST_F(Install, RelaunchThatCannotStartDoesNotExit) {
  launcher.fail_spawn = true;
  auto result = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  ASSERT_TRUE(result.ok) << result.message;
  // The swap is already done, so the result stays ok; but with no new process started, exiting
  // would leave the user without a running program.
  EXPECT_FALSE(exit_status);
}

TEST_F(Install, FailedSourcesAreReportedWithTheLastError) {
  // The message is compared as a prefix, so an empty one accepts any text and the unreachable case
  // can leave out the changing detail. The first URL is the primary; an empty one is passed over,
  // so that case ends with the mirror's 404. With two failing sources the last decides: a 404
  // followed by a bad signature reports SIGNATURE_INVALID.
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    const char* code;
    std::string message;
  } cases[] = {
      {"plain http", {"http://127.0.0.1/a"}, "INSECURE_DOWNLOAD_URL", "拒绝非 HTTPS 更新下载地址: http://127.0.0.1/a"},
      {"empty primary", {"", server.url("/gone")}, "DOWNLOAD_HTTP_ERROR", "下载更新包返回 HTTP 404"},
      {"declared too large", {server.url("/declared-too-large")}, "ARCHIVE_TOO_LARGE", "更新包体积超出安全上限 (180 MB)"},
      {"unreachable", {"https://127.0.0.1:1/a"}, "DOWNLOAD_FAILED", "下载更新包失败: "},
      {"signature", {server.url("/gone"), server.url("/impostor.tar.gz")}, "SIGNATURE_INVALID", ""},
  };
  for (const auto& c : cases) {
    events.clear();
    std::vector<std::string> fallbacks(c.urls.begin() + 1, c.urls.end());
    auto result = execute_update_install(host(), offer(c.urls[0], fallbacks));
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.errorCode, c.code) << c.name;
    EXPECT_TRUE(result.message.starts_with(c.message)) << c.name << ": " << result.message;
    EXPECT_TRUE(result.requiresManualDownload);
    EXPECT_EQ(result.fallbackBrowserUrl, "https://pages.example/#download");
    EXPECT_FALSE(result.stagedPath);
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back().phase, "error");
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.phase == "error"; }), 1);
  }
  EXPECT_EQ(test::read_file(old_bundle / "Contents" / "Info.txt"), "2.1.7");
}

TEST_F(Install, UndeclaredLengthsHaveNoPercentAndAreCapped) {
  // The running total is held to the cap (a small one here, the same check as the real one).
  constexpr std::uint64_t kCap = 3u << 20;
  auto client = HttpClient::create({});
  ASSERT_TRUE(client);
  // Calls the downloader directly in order to pass the small cap. The route sends 1 MiB pieces, so
  // three of them reach the 3 MiB and the data of the fourth goes over it.
  auto capped = download_raw_archive_from_single_url(server.url("/endless"), **client, [this](const auto& e) {
    events.push_back(e);
  }, kCap);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().code, "ARCHIVE_TOO_LARGE");
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) {
    EXPECT_LE(e.downloadedBytes, kCap);
    EXPECT_FALSE(e.totalBytes || e.percent);
  }

  // Not running from a bundle: the verified archive is kept and the user is told to install it.
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (dir / "bin" / "kivo").string());
  events.clear();
  auto staged = execute_update_install(host(), offer(server.url("/chunked.tar.gz")));
  // The archive verified, yet ok is false, since nothing was installed and the user has to finish
  // by hand.
  EXPECT_FALSE(staged.ok);
  EXPECT_EQ(staged.errorCode, "UPDATE_STAGED_ONLY");
  EXPECT_TRUE(staged.requiresManualDownload);
  ASSERT_TRUE(staged.stagedPath);
  EXPECT_NE(staged.message.find(*staged.stagedPath), std::string::npos);
  EXPECT_EQ(fs::path(*staged.stagedPath).parent_path(), staging());
  EXPECT_EQ(test::read_file(*staged.stagedPath), archive);
  EXPECT_GE(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.phase == "downloading"; }), 1);
  for (const auto& e : events)
    if (e.phase == "downloading") {
      EXPECT_FALSE(e.totalBytes || e.percent);
    }
  EXPECT_EQ(phases().back(), "verifying");
  EXPECT_FALSE(exit_status);

  // A second staged install never overwrites the first archive.
  auto again = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  ASSERT_TRUE(again.stagedPath);
  EXPECT_NE(*again.stagedPath, *staged.stagedPath);
  EXPECT_EQ(test::read_file(*staged.stagedPath), archive);
}

TEST_F(Install, ReadOnlyPlacesAndUnsafeArchives) {
  fs::path translocated = test::make_bundle(dir / "AppTranslocation", "Kivo.app", "kivo", "2.1.7");
  // macOS can run a quarantined app from a read-only copy under an AppTranslocation folder; the
  // folder name imitates that here.
  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (translocated / "Contents" / "MacOS" / "kivo").string());
  auto denied = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  EXPECT_EQ(denied.errorCode, "UPDATE_PERMISSION_DENIED");
  EXPECT_EQ(denied.message, "当前应用目录处于只读保护状态，请通过发布页下载最新安装包覆盖安装。");
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(fs::exists(staging()));

  desktop.process.set_env("KIVO_TEST_EXECUTABLE_PATH", (old_bundle / "Contents" / "MacOS" / "kivo").string());
  AppUpdateInfo u = offer(server.url("/traversal.tar.gz"));
  // offer() signed the archive member, so the traversal bytes need a signature of their own; with
  // a valid one, the refusal comes from the archive's contents.
  u.signature = signer.signature_text(minisign_verify::as_bytes(traversal), false, "KivoTovli 2.2.0");
  auto unsafe = execute_update_install(host(), u);
  EXPECT_EQ(unsafe.errorCode, "UNSAFE_APP_ARCHIVE");
  EXPECT_FALSE(unsafe.stagedPath);
  EXPECT_EQ(phases().back(), "extracting");
  EXPECT_FALSE(fs::exists(dir / "escaped"));
  EXPECT_FALSE(fs::exists(dir / "cache" / "escaped"));
  EXPECT_EQ(test::read_file(old_bundle / "Contents" / "Info.txt"), "2.1.7");
  // A failed install leaves nothing behind: neither the archive nor the extraction directory.
  EXPECT_TRUE(fs::is_empty(staging()));
}

TEST_F(Install, OneInstallAtATime) {
  std::promise<void> release;
  slow_release = release.get_future().share();
  auto entered = slow_entered.get_future();
  auto first = std::async(std::launch::async, [this] { return execute_update_install(host(), offer(server.url("/slow.tar.gz"))); });
  // Once the route is entered the first install is surely under way, so the second call meets it
  // in progress.
  entered.wait();
  auto second = execute_update_install(host(), offer(server.url("/good.tar.gz")));
  // EXPECT and not ASSERT: leaving the test before release.set_value() would block for good, as
  // the future from std::async waits in its destructor for an install that is itself waiting on
  // the route.
  EXPECT_EQ(second.errorCode, "UPDATE_IN_PROGRESS");
  EXPECT_TRUE(second.requiresManualDownload);
  release.set_value();
  EXPECT_TRUE(first.get().ok);
}

TEST(UpdaterPubkey, EnvironmentOverridesUnlessBlank) {
  auto env = [](std::optional<std::string> value) {
    return [value](std::string_view) { return value; };
  };
  std::string embedded = configured_updater_pubkey(env(std::nullopt));
  EXPECT_TRUE(embedded.starts_with("untrusted comment: minisign public key "));
  EXPECT_EQ(embedded.size(), 112u);
  // A blank value counts as unset, but a non-blank one is returned as it is, outer spaces
  // included.
  EXPECT_EQ(configured_updater_pubkey(env(" \n\t")), embedded);
  EXPECT_EQ(configured_updater_pubkey(env(" key ")), " key ");
}

}  // namespace
}  // namespace kivo::app_updater
