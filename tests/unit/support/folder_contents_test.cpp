// What another user left inside a folder of the user's while it was open is set aside before it is
// used, and what the user's own umask left unwritable is given back to its owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "private_tmp.hpp"
#include "support/folder_contents.hpp"

namespace kivo::support {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

const fs::path kStorage = fs::path(SharedTmp::kHome) / "storage";

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

uid_t owner_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

bool is_there(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// As root: a folder or file of `owner` with `mode`, or a link of `owner` to `target`.
bool folder(const fs::path& path, uid_t owner, mode_t mode) {
  return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), owner, owner) == 0 && ::chmod(path.c_str(), mode) == 0;
}
bool file(const fs::path& path, uid_t owner, mode_t mode, const std::string& text = "kept") {
  std::ofstream(path) << text;
  return ::chown(path.c_str(), owner, owner) == 0 && ::chmod(path.c_str(), mode) == 0;
}
bool link(const fs::path& path, uid_t owner, const fs::path& target) {
  return ::symlink(target.c_str(), path.c_str()) == 0 && ::lchown(path.c_str(), owner, owner) == 0;
}

// An older start left the storage open to all: the other user replaced `localstorage` with a
// folder of their own, put a link to their file among the user's databases and a folder of theirs
// two levels down. A start under umask 0277 left a folder 0500 and a file 0400.
TEST(FolderContents, AnotherUsersEntriesAndLinksAreSetAsideAndTheUsersOwnAreClosed) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const uid_t me = SharedTmp::kUser, other = SharedTmp::kOther;
  const std::string said = in_child(make_namespace, [&] {
    const bool planted =
        folder(kStorage, me, 0700) && folder(kStorage / "localstorage", other, 0777) &&
        file(kStorage / "localstorage/app.localstorage", other, 0666, "theirs") &&
        folder(kStorage / "databases", me, 0775) && file(kStorage / "databases/own.db", me, 0664) &&
        file("/tmp/their-file", other, 0666, "theirs") && link(kStorage / "databases/their.db", other, "/tmp/their-file") &&
        folder(kStorage / "databases/indexeddb", me, 0775) && folder(kStorage / "databases/indexeddb/v1", other, 0777) &&
        folder(kStorage / "locked", me, 0500) && file(kStorage / "locked/kept", me, 0400) &&
        link(kStorage / "own-link", me, kStorage / "databases") && ::mkfifo((kStorage / "pipe").c_str(), 0600) == 0 &&
        ::chown((kStorage / "pipe").c_str(), me, me) == 0 && folder(kStorage / "old.not-own.bak", other, 0777);
    if (!planted || !become(me)) return std::string("setup failed");
    std::string report;
    auto expect = [&report](bool held, const std::string& what) {
      if (!held) report += what + "\n";
    };
    const ContentsVerdict verdict = keep_contents_own(kStorage);
    expect(verdict.refused.empty(), "refused: " + verdict.refused);
    expect(verdict.set_aside == 5, "set aside " + std::to_string(verdict.set_aside) + " entries, not 5");
    for (const char* gone : {"localstorage", "databases/their.db", "databases/indexeddb/v1", "own-link", "pipe"}) {
      expect(!is_there(kStorage / gone), std::string(gone) + " is still at its name");
      expect(is_there(kStorage / (std::string(gone) + ".not-own.bak")), std::string(gone) + " was not set aside");
    }
    expect(owner_of(kStorage / "localstorage.not-own.bak") == other, "the other user's folder is not what was set aside");
    expect(text_of("/tmp/their-file") == "theirs", "the other user's file behind the link changed");
    for (const char* kept : {"databases", "databases/indexeddb", "locked"})
      expect(mode_of(kStorage / kept) == 0700, std::string(kept) + " is not 0700");
    for (const char* kept : {"databases/own.db", "locked/kept"}) {
      expect(mode_of(kStorage / kept) == 0600, std::string(kept) + " is not 0600");
      expect(text_of(kStorage / kept) == "kept", std::string(kept) + " lost what it held");
    }
    // What was set aside before stays as it is, and a second walk finds nothing more.
    expect(!is_there(kStorage / "old.not-own.bak.not-own.bak"), "an entry set aside before was set aside again");
    const ContentsVerdict again = keep_contents_own(kStorage);
    expect(again.set_aside == 0 && again.refused.empty(), "the second walk was not clean");
    return report;
  });
  EXPECT_EQ(said, "");
}

// Past its bound the walk stops and refuses the folder: what was not judged is not used.
TEST(FolderContents, AFolderWithMoreEntriesThanTheBoundIsRefused) {
  char name[] = "/tmp/kivo-contents-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path dir = name;
  fs::create_directory(dir / "a");
  for (const char* entry : {"a/1", "a/2", "b"}) std::ofstream(dir / entry) << "x";
  const ContentsVerdict verdict = keep_contents_own(dir, 3);
  EXPECT_NE(verdict.refused.find("more than 3 entries"), std::string::npos) << verdict.refused;
  EXPECT_TRUE(keep_contents_own(dir, 4).refused.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kivo::support
