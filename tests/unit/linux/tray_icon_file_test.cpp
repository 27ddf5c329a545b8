// The tray's picture is kept in the user's own cache folder, which a tool may have left open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/tray_icon_file.hpp"

namespace desk = kivo::platform::linux_desktop;
namespace fs = std::filesystem;

// The application's cache folder of the user's own, left 0777: tightened as the configuration
// folder is, and the picture kept in tray/ below it.
TEST(TrayIconFile, TheUsersOwnCacheLeftOpenIsTightenedAndTheIconKept) {
  char name[] = "/tmp/kivo-tray-icon-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path cache = fs::path(name) / "com.kivotovli.kivo";
  fs::create_directories(cache);
  ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
  const kivo::platform::TrayIcon icon{1, 1, std::string(4, '\x7f')};
  auto kept = desk::keep_tray_icon(cache / "tray", icon);
  struct stat st {};
  EXPECT_TRUE(kept.ok()) << (kept.ok() ? "" : kept.error());
  EXPECT_TRUE(fs::is_regular_file(cache / "tray" / "kivo-tray.png"));
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(name);
}
