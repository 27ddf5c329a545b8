/*
 * Follows an application bundle through an update, on real files in temporary directories: finding
 * it from the executable's path, probing whether its folder can be written, unpacking a release
 * archive and swapping the new bundle in. Archives are built in memory by a tar builder, written
 * to disk and read back as bytes for the extractor. Failures in the swap are provoked by a rename
 * function that refuses chosen calls and by a launcher whose tree copy can be made to fail.
 * Results are judged by error codes and by what is left on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "update_fixtures.hpp"
#include "updater/app_bundle.hpp"

namespace kivo::app_updater {
namespace {

using test::TarBuilder;
using test::TempDir;

// The `.app` suffix matches in any letter case, so `Kivo.APP` is found, but `Contents` and `MacOS`
// must be spelled exactly. The bundle is returned as it was written in the executable's path.
TEST(AppBundle, FoundFromTheExecutable) {
  struct Case {
    const char* exe;
    std::optional<fs::path> bundle;
  } cases[] = {
      {"/Applications/Kivo.app/Contents/MacOS/kivo", fs::path("/Applications/Kivo.app")},
      {"/opt/Kivo.APP/Contents/MacOS/kivo", fs::path("/opt/Kivo.APP")},
      {"/Kivo.app/Contents/MacOS/kivo", fs::path("/Kivo.app")},
      {"/opt/Kivo.app/Contents/macos/kivo", std::nullopt},
      {"/opt/Kivo.app/contents/MacOS/kivo", std::nullopt},
      {"/opt/Kivo/Contents/MacOS/kivo", std::nullopt},
      {"/usr/bin/kivo", std::nullopt},
      {"kivo", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app_bundle_of_executable(c.exe), c.bundle) << c.exe;
}

TEST(AppBundle, LinuxBundleIsADirectoryWhoseMarkerNamesThisApplication) {
  TempDir dir;
  fs::path bundle = test::make_linux_bundle(dir.path(), "KivoTovli", "kivo-tovli", "2.1.7");
  EXPECT_EQ(app_bundle_of_executable(bundle / "bin" / "kivo-tovli"), bundle);
  // Another executable name, a program outside bin/, or a prefix without our marker: no bundle.
  EXPECT_EQ(app_bundle_of_executable(bundle / "bin" / "other"), std::nullopt);
  EXPECT_EQ(app_bundle_of_executable(bundle / "kivo-tovli"), std::nullopt);
  // The layout `bin/kivo-tovli` alone is not enough: `usr` has no marker file.
  test::write_file(dir / "usr" / "bin" / "kivo-tovli", "#!/bin/sh\n");
  EXPECT_EQ(app_bundle_of_executable(dir / "usr" / "bin" / "kivo-tovli"), std::nullopt);
  // Three ways for a marker to fail: JSON that names another application, text that is not JSON,
  // and JSON that is not an object.
  for (std::string_view marker : {R"({"identifier": "org.other.app"})", "not json", "[]"}) {
    test::write_file(bundle / "kivo-bundle.json", marker);
    EXPECT_EQ(app_bundle_of_executable(bundle / "bin" / "kivo-tovli"), std::nullopt) << marker;
  }
  // A marker that is a link is not trusted.
  test::write_file(dir / "elsewhere.json", test::bundle_marker_text("2.1.7"));
  // The path has to be free before the link is made, because create_symlink fails on an existing
  // name. The link leads to a marker with this application's text, so the refusal comes from its
  // being a link and not from its content.
  fs::remove(bundle / "kivo-bundle.json");
  fs::create_symlink(dir / "elsewhere.json", bundle / "kivo-bundle.json");
  EXPECT_EQ(app_bundle_of_executable(bundle / "bin" / "kivo-tovli"), std::nullopt);
}

TEST(AppBundle, LinuxArchiveHoldsExactlyOneBundleDirectory) {
  TempDir dir;
  // Flattens success and failure into one string, so that a single comparison covers the directory
  // name or both the code and the message. The calls share the target `x`, and the first one
  // leaves a bundle there for the later ones to meet.
  auto extract = [&](const TarBuilder& tar) -> std::string {
    tar.write_gz(dir / "release.tar.gz");
    auto r = extract_verified_linux_bundle_archive(test::read_file(dir / "release.tar.gz"), dir / "x", "kivo-tovli");
    return r ? "ok " + r->path().filename().string() : r.error().code + " " + r.error().message;
  };
  EXPECT_EQ(extract(test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.1.8")), "ok KivoTovli");
  EXPECT_EQ(test::read_file(dir / "x" / "KivoTovli" / "share" / "version.txt"), "2.1.8");
  const std::string invalid = "INVALID_APP_ARCHIVE 更新包内未找到有效的 KivoTovli 应用目录结构";
  // A file beside the bundle directory is enough to refuse the archive.
  EXPECT_EQ(extract(test::linux_bundle_archive("KivoTovli", "kivo-tovli", "2.1.8").file("README", "x")), invalid);
  // The bundle is well formed but its executable is not the expected `kivo-tovli`.
  EXPECT_EQ(extract(test::linux_bundle_archive("KivoTovli", "other", "2.1.8")), invalid);
  // The directory and the executable are right here, but there is no marker file.
  EXPECT_EQ(extract(TarBuilder().dir("KivoTovli/").dir("KivoTovli/bin/").file("KivoTovli/bin/kivo-tovli", "x", 0755)),
            invalid);
  // A bundle named `.` is the target folder itself, not a directory inside it.
  EXPECT_EQ(extract(test::linux_bundle_archive(".", "kivo-tovli", "2.1.8")), invalid);
}

TEST(AppBundle, WritabilityProbe) {
  TempDir dir;
  fs::path bundle = test::make_bundle(dir.path(), "Kivo.app", "kivo", "1");
  // The probe file's name ends in this number, which lets the test look for it and plant one.
  int pid = static_cast<int>(getpid());
  // Without a bundle there is nothing to probe, and the answer is yes.
  EXPECT_TRUE(can_write_app_bundle_path(std::nullopt, pid));
  EXPECT_TRUE(can_write_app_bundle_path(bundle, pid));
  // The probe is made beside the bundle, in its parent folder, and must be gone after a successful
  // check.
  EXPECT_FALSE(fs::exists(dir / (".kivo_update_write_probe_" + std::to_string(pid))));
  EXPECT_FALSE(can_write_app_bundle_path(dir / "AppTranslocation" / "Kivo.app", pid));
  EXPECT_FALSE(can_write_app_bundle_path(dir / "missing" / "Kivo.app", pid));
  EXPECT_FALSE(can_write_app_bundle_path(fs::path("Kivo.app"), pid));  // no parent directory
  test::write_file(dir / (".kivo_update_write_probe_" + std::to_string(pid)), "");
  EXPECT_FALSE(can_write_app_bundle_path(bundle, pid));  // a leftover probe of this pid
}

// Gives the macOS extraction tests one temporary directory and one launcher. Every archive unpacks
// into the same `staging/extract_1`, so a test with several archives also relies on the extractor
// clearing what the previous one left.
class Extraction : public ::testing::Test {
 protected:
  UpdateResult<UnpackedApp> extract(const TarBuilder& tar) {
    tar.write_gz(dir / "release.app.tar.gz");
    return extract_verified_macos_app_archive(test::read_file(dir / "release.app.tar.gz"),
                                              dir / "staging" / "extract_1", launcher);
  }
  // Reduces a result to the error code, or to "ok" and the bundle's name, so an archive accepted
  // by mistake shows up in the failure text.
  std::string code_of(const TarBuilder& tar) {
    auto r = extract(tar);
    return r ? "ok " + r->path().filename().string() : r.error().code;
  }
  TempDir dir;
  test::PosixLauncher launcher;
};

TEST_F(Extraction, ValidArchiveGivesTheBundle) {
  // Planted in the target before extraction; the last check expects the extractor to have emptied
  // the folder first.
  test::write_file(dir / "staging" / "extract_1" / "stale", "left over");
  auto app = extract(test::bundle_archive("Kivo.app", "kivo", "2.2.0"));
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(app->path(), dir / "staging" / "extract_1" / "Kivo.app");
  EXPECT_EQ(test::read_file(app->path() / "Contents" / "Info.txt"), "2.2.0");
  EXPECT_FALSE(fs::exists(dir / "staging" / "extract_1" / "stale"));
}

// Two kinds of refusal are kept apart. INVALID_APP_ARCHIVE means the top level is not exactly one
// `.app` directory holding Contents/MacOS; UNSAFE_APP_ARCHIVE means an entry would leave the
// target through `..` or a link.
TEST_F(Extraction, RefusalsAndBadArchives) {
  struct Case {
    const char* name;
    TarBuilder tar;
    const char* code;
  } cases[] = {
      {"app inside a folder", TarBuilder().dir("dist/").dir("dist/Kivo.app/").dir("dist/Kivo.app/Contents/MacOS/"),
       "INVALID_APP_ARCHIVE"},
      {"app without Contents/MacOS", TarBuilder().dir("Kivo.app/").file("Kivo.app/Contents/Info.txt", "x"),
       "INVALID_APP_ARCHIVE"},
      {"two applications", test::bundle_archive("A.app", "a", "1").dir("B.app/").dir("B.app/Contents/MacOS/"),
       "INVALID_APP_ARCHIVE"},
      {"traversal", test::bundle_archive("Kivo.app", "kivo", "1").file("Kivo.app/../../escaped", "x"),
       "UNSAFE_APP_ARCHIVE"},
      {"link out, then write through it", test::bundle_archive("Kivo.app", "kivo", "1").symlink("Kivo.app/out", "/tmp")
           .file("Kivo.app/out/escaped", "x"),
       "UNSAFE_APP_ARCHIVE"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(c.tar), c.code) << c.name;
  EXPECT_FALSE(fs::exists(dir / "escaped"));

  auto corrupt = extract_verified_macos_app_archive("not gzip at all", dir / "x", launcher);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().code, "EXTRACT_ARCHIVE_FAILED");
  EXPECT_EQ(corrupt.error().message, "更新压缩包 (.app.tar.gz) 解压失败: the archive is truncated or not gzip-compressed");
}

// Fails the renames whose call numbers (0-based) are listed.
RenameFn failing_renames(std::set<int> fail) {
  // Held by pointer so that copies of the returned function go on with one count, and so that the
  // lambda, whose captures are const, can still raise it.
  auto count = std::make_shared<int>(0);
  return [fail, count](const fs::path& from, const fs::path& to) -> std::error_code {
    // Refused calls are counted too: with {2, 3} the third and the fourth rename fail, one after
    // the other.
    if (fail.count((*count)++)) return std::make_error_code(std::errc::permission_denied);
    return plain_rename(from, to);
  };
}

// Sets up an installed bundle and a new one in separate folders, told apart by the text "old" or
// "new" in Contents/Info.txt. Tests read that text back to learn which of them is in place.
class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle = test::make_bundle(dir / "Applications", "Kivo.app", "kivo", "old");
    fresh = test::make_bundle(dir / "extract", "Kivo.app", "kivo", "new");
  }
  std::string installed() { return test::read_file(bundle / "Contents" / "Info.txt"); }
  // Entries next to the bundle other than the bundle itself.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bundle.parent_path()))
      if (e.path() != bundle) names.push_back(e.path().filename().string());
    return names;
  }
  TempDir dir;
  fs::path bundle, fresh;
  test::PosixLauncher launcher;
};

TEST_F(Swap, ReplacesTheBundle) {
  ASSERT_TRUE(atomic_replace_macos_app_bundle(bundle, fresh, launcher, 77));
  EXPECT_EQ(installed(), "new");
  EXPECT_TRUE(leftovers().empty());
  // Renames alone do the work here; the launcher is needed only for the copy.
  EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(Swap, CopiesWhenTheMoveCannotBeRenamed) {
  // Call 0 moves the new bundle next to the installed one. When it is refused, the launcher copies
  // the tree instead, and the later renames go ahead.
  ASSERT_TRUE(atomic_replace_macos_app_bundle(bundle, fresh, launcher, 77, failing_renames({0})));
  EXPECT_EQ(installed(), "new");
  EXPECT_TRUE(leftovers().empty());
  ASSERT_EQ(launcher.calls().size(), 1u);
  EXPECT_TRUE(launcher.calls()[0].starts_with("copy_tree "));
}

// The renames come in a fixed order: 0 stages the new bundle, 1 moves the old one aside, 2 puts
// the new one in its place, and 3 moves the old one back if 2 failed. Refusing a given number
// therefore picks the step that fails; changing the order in the updater means changing these
// numbers.
TEST_F(Swap, FailuresLeaveTheOldBundleOrSayWhereItIs) {
  // Staging fails only if both the rename and the copy fail. The flag stays set for the cases
  // below, which do not reach the copy because their call 0 succeeds.
  launcher.fail_copy = true;
  auto stage = atomic_replace_macos_app_bundle(bundle, fresh, launcher, 1, failing_renames({0}));
  ASSERT_FALSE(stage);
  EXPECT_EQ(stage.error().code, "BUNDLE_STAGE_FAILED");
  EXPECT_EQ(installed(), "old");
  EXPECT_TRUE(leftovers().empty());

  auto backup = atomic_replace_macos_app_bundle(bundle, fresh, launcher, 2, failing_renames({1}));
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error().code, "UPDATE_PERMISSION_DENIED");
  EXPECT_EQ(installed(), "old");
  EXPECT_TRUE(leftovers().empty());

  // The previous attempt had already moved the new bundle out of `extract` before it failed, so it
  // is built again.
  fresh = test::make_bundle(dir / "extract", "Kivo.app", "kivo", "new");
  auto swap = atomic_replace_macos_app_bundle(bundle, fresh, launcher, 3, failing_renames({2}));
  ASSERT_FALSE(swap);
  EXPECT_EQ(swap.error().code, "BUNDLE_SWAP_FAILED");
  EXPECT_TRUE(swap.error().message.starts_with("原子切换新版本失败并已自动回滚原应用: "));
  EXPECT_EQ(installed(), "old");
  EXPECT_TRUE(leftovers().empty());

  fresh = test::make_bundle(dir / "extract", "Kivo.app", "kivo", "new");
  // With the swap and the rollback both refused, the old bundle remains under its backup name,
  // which ends in the number passed in, 4. The error has to give that path, since nothing is left
  // at the installed one.
  auto stranded = atomic_replace_macos_app_bundle(bundle, fresh, launcher, 4, failing_renames({2, 3}));
  ASSERT_FALSE(stranded);
  EXPECT_EQ(stranded.error().code, "BUNDLE_ROLLBACK_FAILED");
  fs::path kept = bundle.parent_path() / ".kivo_prev_backup_4.app";
  EXPECT_NE(stranded.error().message.find(kept.string()), std::string::npos) << stranded.error().message;
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_EQ(test::read_file(kept / "Contents" / "Info.txt"), "old");
  EXPECT_EQ(leftovers(), std::vector<std::string>{".kivo_prev_backup_4.app"});
}

TEST_F(Swap, NamesNeverTakeOverAnotherInstallsFiles) {
  // Occupies the staging name that goes with the number 5 passed below. The swap must succeed
  // under another name and leave this bundle's content untouched.
  test::make_bundle(bundle.parent_path(), ".kivo_staged_update_5.app", "kivo", "someone else's");
  ASSERT_TRUE(atomic_replace_macos_app_bundle(bundle, fresh, launcher, 5));
  EXPECT_EQ(installed(), "new");
  EXPECT_EQ(test::read_file(bundle.parent_path() / ".kivo_staged_update_5.app" / "Contents" / "Info.txt"),
            "someone else's");
}

}  // namespace
}  // namespace kivo::app_updater
