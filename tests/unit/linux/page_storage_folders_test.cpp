// The folders WebKit keeps the pages' storage in are made and judged by the program first: owner-only
// whatever the umask, an older one left open is closed, and one that others could swap is not used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux/page_storage_folders.hpp"

namespace desk = kivo::platform::linux_desktop;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

// A home of its own (0755: reachable by others, so the folders' modes matter) under umask 002.
class PageStorageFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kivo-page-storage-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    home = name;
    ASSERT_EQ(::chmod(name, 0755), 0);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(variable);
    ::setenv("HOME", name, 1);
    old_umask = ::umask(002);
  }
  void TearDown() override {
    ::umask(old_umask);
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path home;
  mode_t old_umask = 0;
};

TEST_F(PageStorageFolders, AreMadeOwnerOnlyWithTheFoldersOnTheWay) {
  const desk::PageStorageFolders folders = desk::prepare_page_storage_folders("kivo-test-pages");
  ASSERT_EQ(folders.refused, "");
  EXPECT_EQ(folders.data, home / ".local/share/kivo-test-pages");
  EXPECT_EQ(folders.cache, home / ".cache/kivo-test-pages");
  for (const fs::path& made : {home / ".local", home / ".local/share", folders.data, home / ".cache", folders.cache})
    EXPECT_EQ(mode_of(made), 0700u) << made;
}

TEST_F(PageStorageFolders, AnOlderOneLeftOpenIsClosedAndOneOthersCanSwapIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& home)> before;
    std::string refused;  // empty: the folders are used
  } cases[] = {
      {"an earlier start's storage, 0775 under umask 002",
       [](const fs::path& h) {
         fs::create_directories(h / ".local/share/kivo-test-pages/localstorage");
         ::chmod((h / ".local").c_str(), 0700);
         ::chmod((h / ".local/share").c_str(), 0700);
         ::chmod((h / ".local/share/kivo-test-pages").c_str(), 0775);
       },
       ""},
      {"~/.local/share open to a shared group's members",
       [](const fs::path& h) {
         fs::create_directories(h / ".local/share");
         ::chmod((h / ".local/share").c_str(), 0777);
       },
       "can be changed by other users"},
      {"~/.cache open to others: the caches go beside the data",
       [](const fs::path& h) {
         fs::create_directories(h / ".cache");
         ::chmod((h / ".cache").c_str(), 0777);
       },
       ""},
      {"the storage folder a link to a folder others can change",
       [](const fs::path& h) {
         fs::create_directories(h / ".local/share");
         fs::create_directories(h / "open");
         ::chmod((h / "open").c_str(), 0777);
         fs::create_directories(h / "open/pages");
         fs::create_directory_symlink(h / "open/pages", h / ".local/share/kivo-test-pages");
       },
       "can be changed by other users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    for (const char* top : {".local", ".cache", "open"}) fs::remove_all(home / top, ec);
    c.before(home);
    const desk::PageStorageFolders folders = desk::prepare_page_storage_folders("kivo-test-pages");
    if (c.refused.empty()) {
      EXPECT_EQ(folders.refused, "") << c.what;
      EXPECT_EQ(folders.data, home / ".local/share/kivo-test-pages");
      EXPECT_EQ(mode_of(folders.data), 0700u) << c.what;
      EXPECT_EQ(mode_of(folders.cache), 0700u) << c.what;
      if (mode_of(home / ".cache") == 0777u) {
        EXPECT_EQ(folders.cache, folders.data / "cache");
      }
    } else {
      EXPECT_NE(folders.refused.find(c.refused), std::string::npos) << c.what << ": " << folders.refused;
      EXPECT_TRUE(folders.data.empty() && folders.cache.empty()) << c.what;
    }
  }
}

// What is inside is judged before WebKit sees it: a link at `localstorage` to a folder others can
// change (where another user's files could stand) is set aside, what an earlier start under umask 0277 left (a folder 0500, a
// file 0400) is given back to its owner, and under that umask what WebKit makes later is writable.
TEST_F(PageStorageFolders, WhatIsInsideIsJudgedAndAUmaskNeverTakesTheOwnersAccess) {
  const fs::path data = home / ".local/share/kivo-test-pages";
  fs::create_directories(data / "databases");
  fs::create_directories(home / "elsewhere");
  ASSERT_EQ(::chmod((home / "elsewhere").c_str(), 0777), 0);
  std::ofstream(home / "elsewhere/kept") << "the user's";
  fs::create_directory_symlink(home / "elsewhere", data / "localstorage");
  std::ofstream(data / "databases/pages.db") << "stored";
  ASSERT_EQ(::chmod((data / "databases/pages.db").c_str(), 0400), 0);
  ASSERT_EQ(::chmod((data / "databases").c_str(), 0500), 0);
  ::umask(0277);

  const desk::PageStorageFolders folders = desk::prepare_page_storage_folders("kivo-test-pages");
  ASSERT_EQ(folders.refused, "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "localstorage")));
  EXPECT_TRUE(fs::is_symlink(data / "localstorage.not-own.bak"));
  EXPECT_TRUE(fs::exists(home / "elsewhere/kept"));
  EXPECT_EQ(mode_of(data / "databases"), 0700u);
  EXPECT_EQ(mode_of(data / "databases/pages.db"), 0600u);

  // As WebKit makes its folders: with the umask's modes.
  const mode_t mask = ::umask(0277);
  ::umask(mask);
  EXPECT_EQ(mask, 077u);
  ASSERT_EQ(::mkdir((data / "localstorage").c_str(), 0777), 0);
  EXPECT_EQ(mode_of(data / "localstorage"), 0700u);
}

}  // namespace
