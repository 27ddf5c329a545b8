// What another user left inside a folder of the user's while it was open is set aside before it is
// used, and what the user's own umask left unwritable is given back to its owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// What did not hold, one line each.
struct Report {
  std::string text;
  void expect(bool held, const std::string& what) {
    if (!held) text += what + "\n";
  }
};

// As the test user, after what root planted: walks the storage, which must be judged whole with
// `set_aside` entries moved aside, then runs `checks`.
std::string walk_as_user(bool planted, std::size_t set_aside, const std::function<void(Report&)>& checks) {
  if (!planted || !test::private_tmp_detail::become(SharedTmp::kUser)) return "setup failed";
  Report report;
  const ContentsVerdict verdict = keep_contents_own(kStorage);
  report.expect(verdict.refused.empty(), "refused: " + verdict.refused);
  report.expect(verdict.set_aside == set_aside,
                "set aside " + std::to_string(verdict.set_aside) + " entries, not " + std::to_string(set_aside));
  checks(report);
  return report.text;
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
        folder("/tmp/open-to-all", me, 0777) && link(kStorage / "own-link", me, "/tmp/open-to-all") &&
        ::mkfifo((kStorage / "pipe").c_str(), 0600) == 0 &&
        ::chown((kStorage / "pipe").c_str(), me, me) == 0 && folder(kStorage / "old.not-own.bak", other, 0777);
    return walk_as_user(planted, 5, [&](Report& report) {
      auto expect = [&report](bool held, const std::string& what) { report.expect(held, what); };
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
    });
  });
  EXPECT_EQ(said, "");
}

// The user's own link at `localstorage/` to her folder on another disk is hers: kept, and what it
// holds judged as the storage's own is. A link of hers to a folder others can change, or to
// another user's, is not. A file with another hard link (her script 0755 elsewhere) keeps its
// mode; one with a single name is closed even at mode 0000, where it cannot be opened to be.
TEST(FolderContents, TheUsersOwnLinkToHerFolderIsUsedAndAFileWithOtherLinksKeepsItsMode) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const uid_t me = SharedTmp::kUser, other = SharedTmp::kOther;
  const struct {
    const char* name;
    const char* target;
    bool kept;
  } links[] = {
      {"localstorage", "/tmp/disk/roles", true},
      {"back-to-storage", kStorage.c_str(), true},
      {"to-an-open-folder", "/tmp/open-to-all", false},
      {"to-their-folder", "/tmp/theirs", false},
  };
  const std::string said = in_child(make_namespace, [&] {
    bool planted = folder(kStorage, me, 0700) && folder("/tmp/disk", me, 0755) && folder("/tmp/disk/roles", me, 0755) &&
                   file("/tmp/disk/roles/app.localstorage", me, 0400) && folder("/tmp/disk/roles/sub", me, 0755) &&
                   folder("/tmp/open-to-all", me, 0777) && folder("/tmp/theirs", other, 0700) &&
                   file("/tmp/disk/script.sh", me, 0755) &&
                   ::link("/tmp/disk/script.sh", (kStorage / "script-link.db").c_str()) == 0 &&
                   file(kStorage / "own.db", me, 0644) && file(kStorage / "locked.db", me, 0);
    for (const auto& l : links) planted = planted && link(kStorage / l.name, me, l.target);
    return walk_as_user(planted, 2, [&](Report& report) {
      auto expect = [&report](bool held, const std::string& what) { report.expect(held, what); };
      for (const auto& l : links) {
        std::error_code ec;
        const bool at_name = fs::read_symlink(kStorage / l.name, ec) == l.target;
        expect(at_name == l.kept, std::string(l.name) + (l.kept ? " was not kept" : " was kept"));
        expect(is_there(kStorage / (std::string(l.name) + ".not-own.bak")) != l.kept,
               std::string(l.name) + (l.kept ? " was set aside" : " was not set aside"));
      }
      expect(mode_of("/tmp/disk/roles") == 0700 && mode_of("/tmp/disk/roles/sub") == 0700, "her linked folders are not 0700");
      expect(mode_of("/tmp/disk/roles/app.localstorage") == 0600, "the file in her linked folder is not 0600");
      expect(text_of(kStorage / "localstorage/app.localstorage") == "kept", "her stored roles cannot be read through the link");
      expect(mode_of("/tmp/disk/script.sh") == 0755, "her script's mode changed through a hard link");
      expect(is_there(kStorage / "script-link.db"), "the file with another link was set aside");
      for (const char* closed : {"own.db", "locked.db"})
        expect(mode_of(kStorage / closed) == 0600, std::string(closed) + " is not 0600");
    });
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
