// WebKit loads every module in the folder, so it is used only when nobody else can write there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/web_process_modules.hpp"
#include <unistd.h>

namespace kivo::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

TEST(WebProcessModules, OnlyAPrivateRealDirectoryIsTrusted) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folders.
  const fs::path root = fs::temp_directory_path() / ("kivo-modules-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directory(root);
  // Each mode is set by a chmod after the folder is made, since the umask cuts the mode at
  // creation: under 022, a folder asked for as 0777 would come out 0755 and not be open at all.
  fs::create_directory(root / "good");
  ::chmod((root / "good").c_str(), 0755);
  fs::create_directory(root / "open");
  ::chmod((root / "open").c_str(), 0777);
  fs::create_directory(root / "group");
  ::chmod((root / "group").c_str(), 0775);
  std::ofstream(root / "file") << "x";
  // The link's target is the folder that passes, so only being a link can get it refused.
  fs::create_directory_symlink(root / "good", root / "link");

  // A missing folder is a third outcome, neither trusted nor refused: no path and no reason.
  struct Case {
    const char* name;
    bool trusted;
    bool refused;
  } cases[] = {
      {"good", true, false}, {"missing", false, false}, {"open", false, true},
      {"group", false, true}, {"file", false, true},    {"link", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleDir dir = trusted_module_dir(root / c.name);
    EXPECT_EQ(dir.path.has_value(), c.trusted);
    EXPECT_EQ(!dir.refused.empty(), c.refused);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace kivo::platform::linux_desktop
