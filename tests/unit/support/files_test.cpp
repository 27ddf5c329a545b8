/*
 * Checks the file helpers that replace, copy, read, move and clean up files without leaving
 * half-written ones behind. New content goes to a temporary file in the target's folder and is
 * then put under the final name, so a failure leaves the old file as it was. Most tests therefore
 * look at two things: what the target holds, and how many entries the folder has afterwards.
 * Links, fifos and folders are put in the way to show that they are not followed, waited for or
 * removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>

#include "ended_process.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;

namespace kivo::support {
namespace {

// Each test works in a folder named after the process and the test, so parallel runs do not meet.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kivo-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run that was cut short may carry the
    // same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts the direct children, including names that start with a dot, so a forgotten temporary
  // file raises the number.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(FilesTest, PublishReplacesAndLeavesNoTemp) {
  fs::path target = dir_ / "user_preferences.json";
  ASSERT_TRUE(publish_atomically(target, "one").ok());
  ASSERT_TRUE(publish_atomically(target, "two", {.temp_stem = "kivo-prefs"}).ok());
  auto r = read_file_bounded(target, 100);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "two");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, CreateOnlyNeverReplaces) {
  fs::path target = dir_ / "companion.json";
  ASSERT_TRUE(publish_atomically(target, "first", {.create_only = true}).ok());
  // The refusal must come with file_exists, so a caller can tell a file already in place from a
  // real failure.
  auto again = publish_atomically(target, "second", {.create_only = true});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, std::errc::file_exists);
  EXPECT_EQ(*read_file_bounded(target, 100), "first");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, CopyReplacesAPlantedLinkAndRefusesWhatIsNotAFile) {
  fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "victim";
  fs::path source = dir_ / "source";
  std::ofstream(source) << std::string(200'000, 'x');
  fs::path backup = dir_ / "backup";
  fs::create_symlink(victim, backup);
  // The backup name is a link to victim. Writing through it would overwrite victim; putting a new
  // file under the name replaces the link itself.
  ASSERT_TRUE(publish_copy_atomically(backup, source, {.mode = 0600}).ok());
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(backup)));
  EXPECT_EQ(*read_file_bounded(victim, 100), "victim");
  EXPECT_EQ(read_file_bounded(backup, 300'000)->size(), 200'000u);
  EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  auto fifo = publish_copy_atomically(dir_ / "other", dir_ / "fifo");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().step, FileFailure::Step::NotRegular);
  EXPECT_EQ(entries(), 4u);  // victim, source, backup, fifo: no temp file left behind
}

TEST_F(FilesTest, StagedFileIsInvisibleUntilCommittedAndGoneWhenDropped) {
  fs::path target = dir_ / "target";
  {
    auto staged = StagedFile::stage(target, "dropped");
    ASSERT_TRUE(staged.ok());
    // The temporary file exists at this point, but nothing has the target's name yet. Leaving the
    // block without a commit removes it, hence the zero entries below.
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_EQ(entries(), 0u);
  auto staged = StagedFile::stage(target, "kept");
  ASSERT_TRUE(staged.ok());
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(*read_file_bounded(target, 100), "kept");
  // The staged object is still alive here, so the count shows that the commit itself used up the
  // temporary file.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, PublishFailureLeavesTargetUntouched) {
  fs::path target = dir_ / "missing-dir" / "x.json";
  // The folder is not created on the way, so the very first step fails.
  auto r = publish_atomically(target, "data");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().step, FileFailure::Step::CreateTemp);
  // A directory in the way of the rename: the temp file must be cleaned up.
  fs::create_directories(dir_ / "blocked" / "inner");
  // The temporary file can be made this time, but a file cannot be renamed over a directory, so
  // the failure comes at the last step.
  auto blocked = publish_atomically(dir_ / "blocked", "data");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().step, FileFailure::Step::Publish);
  EXPECT_EQ(entries(), 1u);  // only "blocked": no temp file left behind
}

TEST_F(FilesTest, OwnerOnlyModeIsApplied) {
  fs::path target = dir_ / "credentials.vault.json";
  ASSERT_TRUE(publish_atomically(target, "{}", {.mode = 0600}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, FixedTempNameReplacesALeftoverInsteadOfWritingThroughIt) {
  // A leftover temp of the fixed name, even a link elsewhere, must not receive the bytes or lend
  // its mode.
  const fs::path outside = dir_ / "outside";
  { std::ofstream(outside) << "keep"; }
  fs::create_symlink(outside, dir_ / ".vault.tmp");
  const fs::path target = dir_ / "vault.json";
  ASSERT_TRUE(publish_atomically(target, "secret", {.temp_name = ".vault.tmp", .mode = 0600}).ok());
  EXPECT_EQ(*read_file_bounded(target, 100), "secret");
  EXPECT_EQ(*read_file_bounded(outside, 100), "keep");
  // symlink_status looks at the name itself; following a link would report on the file it leads
  // to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / ".vault.tmp")));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, BoundedReadRefusesLargeFilesFifosAndMissingFiles) {
  fs::path big = dir_ / "big";
  std::ofstream(big) << std::string(1025, 'x');
  // The limit is inclusive: 1025 bytes are refused at 1024 and accepted at 1025.
  auto r = read_file_bounded(big, 1024);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().step, FileFailure::Step::TooLarge);
  EXPECT_TRUE(read_file_bounded(big, 1025).ok());

  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A plain open for reading waits until some process opens the fifo for writing, and here none
  // ever does.
  auto f = read_file_bounded(fifo, 1024);  // must not block
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().step, FileFailure::Step::NotRegular);

  auto missing = read_file_bounded(dir_ / "nope", 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

// A pid no process has: a child that already ended.
using test::ended_process;

// A file is cleared when its writer has ended, or when it is old although a process with that id
// still runs. Files of this process stay.
TEST_F(FilesTest, StaleTempFilesOfEndedWritersAreClearedAndNothingElse) {
  const std::string dead = std::to_string(ended_process());
  const std::string self = std::to_string(::getpid());
  // The parent process serves as a writer that is certainly running and is not this process.
  const std::string running = std::to_string(::getppid());
  auto make = [&](const std::string& name) {
    std::ofstream(dir_ / name) << "partial";
    return dir_ / name;
  };
  make(".kivo-prefs-" + dead + "-3.tmp");
  const fs::path old_running = make(".kivo-prefs-" + running + "-4.tmp");
  // Two hours is past the age limit, while file 5 of the same running process is fresh and must
  // stay.
  fs::last_write_time(old_running, fs::file_time_type::clock::now() - std::chrono::hours(2));
  const std::vector<std::string> kept{
      ".kivo-prefs-" + self + "-1.tmp",     // this process may be writing it
      ".kivo-prefs-" + running + "-5.tmp",  // a running writer, just now
      ".kivo-vault-" + dead + "-1.tmp",     // another writer's pattern
      ".kivo-prefs-" + dead + "-x.tmp",     // not our shape
      "kivo-prefs-" + dead + "-1.tmp",
      ".kivo-prefs-" + dead + "-1.tmp.bak",
  };
  for (const auto& name : kept) make(name);
  // A link of the pattern (to a file elsewhere) and a folder stay: only regular files are ours.
  const fs::path outside = dir_ / "outside";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, dir_ / (".kivo-prefs-" + dead + "-6.tmp"));
  fs::create_directory(dir_ / (".kivo-prefs-" + dead + "-7.tmp"));

  // The two are file 3 of the ended process and the old file 4 of the running one. Links and
  // folders that match the pattern are not counted.
  EXPECT_EQ(clear_stale_temp_files(dir_, "kivo-prefs"), 2u);
  EXPECT_FALSE(fs::exists(dir_ / (".kivo-prefs-" + dead + "-3.tmp")));
  EXPECT_FALSE(fs::exists(old_running));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / (".kivo-prefs-" + dead + "-6.tmp"))));
  EXPECT_TRUE(fs::is_directory(dir_ / (".kivo-prefs-" + dead + "-7.tmp")));
  EXPECT_EQ(*read_file_bounded(outside, 10), "keep");
  EXPECT_EQ(clear_stale_temp_files(dir_ / "missing", "kivo-prefs"), 0u);
}

TEST_F(FilesTest, MoveAsideRenamesTheNameNotTheContent) {
  // A huge sparse file is kept at no cost: the very same file, under the new name.
  const fs::path huge = dir_ / "huge";
  { std::ofstream(huge) << ""; }
  // Growing the file this way sets its length to 1 GiB without writing any data.
  fs::resize_file(huge, 1ull << 30);
  struct stat before {};
  ASSERT_EQ(::stat(huge.c_str(), &before), 0);
  ASSERT_TRUE(move_aside(huge, dir_ / "kept").ok());
  struct stat after {};
  ASSERT_EQ(::stat((dir_ / "kept").c_str(), &after), 0);
  // The same inode number shows that the file was renamed; a copy would have a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(fs::exists(huge));

  // A link is moved, not followed; what it leads to is untouched.
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir_ / "link");
  // The name kept is already taken by the huge file, and the move replaces it. Callers who must
  // not lose an earlier copy need move_aside_to_free_name.
  ASSERT_TRUE(move_aside(dir_ / "link", dir_ / "kept").ok());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "kept")));
  EXPECT_EQ(*read_file_bounded(target, 10), "keep");

  auto missing = move_aside(dir_ / "nope", dir_ / "kept");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, MovingAsideToAFreeNameNeverReplacesWhatIsThere) {
  // Taken names: an earlier copy, and a folder someone left at the next name.
  std::ofstream(dir_ / "a.json.bak") << "earlier";
  fs::create_directory(dir_ / "a.json.2.bak");
  std::ofstream(dir_ / "a.json") << "now";
  // The wanted name is tried first, then numbers go in before the last extension: a.json.bak is a
  // file, a.json.2.bak is a folder, so a.json.3.bak is the first free one. The name used is
  // returned, because the caller cannot know it beforehand.
  auto moved = move_aside_to_free_name(dir_ / "a.json", dir_ / "a.json.bak");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, dir_ / "a.json.3.bak");
  EXPECT_EQ(*read_file_bounded(dir_ / "a.json.bak", 10), "earlier");
  EXPECT_EQ(*read_file_bounded(dir_ / "a.json.3.bak", 10), "now");
  EXPECT_TRUE(fs::is_directory(dir_ / "a.json.2.bak"));
  EXPECT_FALSE(fs::exists(dir_ / "a.json"));

  // A free name is taken as it is; a folder moves as a file does.
  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(*move_aside_to_free_name(dir_ / "folder", dir_ / "folder.unreadable"), dir_ / "folder.unreadable");

  auto missing = move_aside_to_free_name(dir_ / "nope", dir_ / "kept");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace kivo::support
