// What the pages keep, put in the user's folder by another user (while it was open), reaches no page:
// it is moved aside unread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/headless_page_storage.hpp"
#include "private_tmp.hpp"

namespace kivo::platform::sim {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

TEST(KeptPageStorageOwner, AnotherUsersFileIsMovedAsideUnread) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const fs::path folder = fs::path(SharedTmp::kHome) / "config";
  const std::string said = in_child(make_namespace, [&] {
    if (::chmod(SharedTmp::kHome, 0755) != 0 || ::mkdir(folder.c_str(), 0777) != 0 ||
        ::chown(folder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 || ::chmod(folder.c_str(), 0777) != 0)
      return std::string("setup failed");
    const std::string planted = in_child([] { return become(SharedTmp::kOther); }, [&] {
      std::ofstream(folder / "page-storage.json") << R"({"local":{"kivo_skin":"planted"}})";
      return ::chmod((folder / "page-storage.json").c_str(), 0600) == 0 ? std::string() : std::string("planting failed");
    });
    if (!planted.empty()) return planted;
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    ::testing::internal::CaptureStderr();
    KeptPageStorage kept;
    kept.keep_in(folder / "page-storage.json");
    if (!kept.read().local.empty()) report += "another user's page storage was taken; ";
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (fs::exists(folder / "page-storage.json") || !fs::exists(folder / "page-storage.json.not-own.bak"))
      report += "not moved aside; ";
    if (log.find("page-storage.json belongs to another user (uid 4343): it is not read") == std::string::npos)
      report += "standard error: " + log;
    return report;
  });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::platform::sim
