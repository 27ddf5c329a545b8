// A file in the user's folder that another user made there (while the folder was open) is not read:
// it is moved aside, and standard error says so once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "private_tmp.hpp"
#include "support/own_file.hpp"

namespace kivo::support {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

const fs::path kFolder = fs::path(SharedTmp::kHome) / "open";

TEST(OwnFile, OnlyTheUsersOwnFilesAreRead) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    // The user's folder, left open to all, in a home others may enter.
    if (::chmod(SharedTmp::kHome, 0755) != 0 || ::mkdir(kFolder.c_str(), 0777) != 0 || ::chown(kFolder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 ||
        ::chmod(kFolder.c_str(), 0777) != 0)
      return std::string("setup failed");
    const std::string planted = in_child([] { return become(SharedTmp::kOther); }, [] {
      std::ofstream(kFolder / "planted.json") << "theirs";
      std::ofstream("/tmp/their-file") << "theirs";
      std::error_code ec;
      fs::create_symlink(kFolder / "mine.json", kFolder / "their-link.json", ec);
      return fs::exists(kFolder / "planted.json") && !ec ? std::string() : std::string("planting failed");
    });
    if (!planted.empty()) return planted;
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::ofstream(kFolder / "mine.json") << "mine";
    std::error_code ec;
    fs::create_symlink("/tmp/their-file", kFolder / "link-to-theirs.json", ec);
    fs::create_symlink(kFolder / "mine.json", kFolder / "link-to-mine.json", ec);

    std::string report;
    ::testing::internal::CaptureStderr();
    for (const char* name : {"planted.json", "their-link.json", "link-to-theirs.json"}) {
      auto read = read_own_file_bounded(kFolder / name, 1024);
      if (read.ok() || read.error().step != FileFailure::Step::NotOwn) report += std::string(name) + " was read\n";
      if (fs::exists(fs::symlink_status(kFolder / name))) report += std::string(name) + " is still in place\n";
      if (!fs::exists(fs::symlink_status(kFolder / (std::string(name) + kNotOwnSuffix))))
        report += std::string(name) + " was not moved aside\n";
      // Once aside, it is simply not there.
      auto again = read_own_file_bounded(kFolder / name, 1024);
      if (again.ok() || again.error().step != FileFailure::Step::Open) report += std::string(name) + " read again\n";
    }
    for (const char* name : {"mine.json", "link-to-mine.json"}) {
      auto read = read_own_file_bounded(kFolder / name, 1024);
      if (!read.ok() || *read != "mine") report += std::string(name) + " not read\n";
    }
    // A link the caller refuses to follow stays unread, and in place.
    if (open_own_file(kFolder / "link-to-mine.json", LinkAtName::Refuse).ok()) report += "a refused link was followed\n";
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string expected =
        "kivo-tovli: " + (kFolder / "planted.json").string() + " belongs to another user (uid 4343): it is not read, "
        "and was moved aside to planted.json.not-own.bak\n"
        "kivo-tovli: " + (kFolder / "their-link.json").string() + " is a link of another user (uid 4343): it is not read, "
        "and was moved aside to their-link.json.not-own.bak\n"
        "kivo-tovli: " + (kFolder / "link-to-theirs.json").string() + " leads to a file of another user (uid 4343): it is "
        "not read, and was moved aside to link-to-theirs.json.not-own.bak\n";
    if (log != expected) report += "standard error:\n" + log;
    return report;
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::support
