// What the pages keep, put in the user's folder by another user (while it was open), reaches no page:
// it is moved aside unread.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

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
  // The checks inside report by returned text, empty when all held, and the single expectation at
  // the end judges that text.
  const std::string said = in_child(make_namespace, [&] {
    // mkdir's mode is cut down by the umask, so the second chmod is what really opens the folder
    // to all. Home needs 0755 so that the other users can pass through it.
    if (::chmod(SharedTmp::kHome, 0755) != 0 || ::mkdir(folder.c_str(), 0777) != 0 ||
        ::chown(folder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 || ::chmod(folder.c_str(), 0777) != 0)
      return std::string("setup failed");
    // Planting runs in a further child because it gives up root; this process must still be root
    // afterwards to become the test user.
    const std::string planted = in_child([] { return become(SharedTmp::kOther); }, [&] {
      std::ofstream(folder / "page-storage.json") << R"({"local":{"kivo_skin":"planted"}})";
      // The stream above is a temporary, closed at the end of its statement, so the content is on
      // file before the mode changes.
      return ::chmod((folder / "page-storage.json").c_str(), 0600) == 0 ? std::string() : std::string("planting failed");
    });
    if (!planted.empty()) return planted;
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    std::string report;
    ::testing::internal::CaptureStderr();
    // Built only after the capture has started and the user has changed, so its messages are
    // caught and its file access is the user's.
    KeptPageStorage kept;
    kept.keep_in(folder / "page-storage.json");
    if (!kept.read().local.empty()) report += "another user's page storage was taken; ";
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Both halves matter: the original name must be free again and the file must still exist under
    // the new one, not be deleted.
    if (fs::exists(folder / "page-storage.json") || !fs::exists(folder / "page-storage.json.not-own.bak"))
      report += "not moved aside; ";
    // The uid is spelled out in this text, so it has to change together with SharedTmp::kOther.
    if (log.find("page-storage.json belongs to another user (uid 4343): it is not read") == std::string::npos)
      report += "standard error: " + log;
    return report;
  });
  EXPECT_EQ(said, "");
}

// At namespace scope so that the lambdas without captures below can use the paths.
const fs::path kFolder = fs::path(SharedTmp::kHome) / "config";
const fs::path kFile = kFolder / "page-storage.json";

// Adds a single key that none of the prepared files hold, so the number of keys after the write
// tells whether older content was carried over (2) or the store began from nothing (1).
PageStorageChange setting_b() {
  PageStorageChange change;
  change.local["b"] = "2";
  return change;
}

// A file that is missing or cannot be opened gives an empty string, which the callers' comparison
// then reports as a lost file.
std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user's own folder, left open to all: `as_root` and then `as_other` prepare it, `as_user` reports.
std::string in_open_folder(const std::function<std::string()>& as_root,
                           const std::function<std::string()>& as_other, const std::function<std::string()>& as_user) {
  using namespace test::private_tmp_detail;
  return in_child(make_namespace, [&] {
    if (::chmod(SharedTmp::kHome, 0755) != 0 || ::mkdir(kFolder.c_str(), 0777) != 0 ||
        ::chown(kFolder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 || ::chmod(kFolder.c_str(), 0777) != 0)
      return std::string("setup failed");
    // Runs as root, then the other user's part in a child of its own. Their complaints are joined,
    // and any text at all stops the run before the user's part, so a failed setup is not mistaken
    // for a failure of the store.
    std::string said = as_root();
    said += in_child([] { return become(SharedTmp::kOther); }, as_other);
    if (!said.empty()) return said;
    // Changing user comes last because this process cannot go back to root to prepare anything
    // more.
    return become(SharedTmp::kUser) ? as_user() : std::string("cannot become the test user");
  });
}

// Root's file (an earlier `sudo` run) is read as the user's; the next write puts the user's own in its place.
TEST(KeptPageStorageOwner, RootsFileIsReadAndReplacedByTheUsersOwnAtTheNextWrite) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  const std::string said = in_open_folder(
      [] {
        std::ofstream(kFile) << R"({"local":{"kivo_skin":"from-sudo"}})";
        // With 0644 the user can read root's file but not write into it, so the later write has to
        // put a new file in its place.
        return ::chmod(kFile.c_str(), 0644) == 0 ? std::string() : std::string("planting failed");
      },
      [] { return std::string(); },
      [&] {
        KeptPageStorage kept;
        kept.keep_in(kFile);
        std::string report;
        if (kept.read().local.count("kivo_skin") == 0) report += "root's file not read; ";
        if (!kept.write(setting_b()).ok()) report += "the write failed; ";
        // lstat looks at the entry itself and would not follow a link. The old file was root's
        // with 0644, so the user's uid with 0600 shows that it was replaced, not edited.
        struct stat st {};
        if (::lstat(kFile.c_str(), &st) != 0 || st.st_uid != SharedTmp::kUser || (st.st_mode & 0777) != 0600)
          report += "not the user's own after the write; ";
        // Two keys: kivo_skin read from root's file, and b from the write.
        if (kept.read().local.size() != 2) report += "a key was lost; ";
        return report;
      });
  EXPECT_EQ(said, "");
}

// A file that cannot be read is kept aside under a name of its own, even when another user left
// something at the usual one, and the write goes on from nothing.
TEST(KeptPageStorageOwner, AnUnreadableFileIsKeptAsideUnderANameOfItsOwn) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  struct Case {
    const char* what;
    // 0600 lets the file open, and its content then fails to parse; 0000 stops even its owner from
    // opening it. Both must end the same way.
    mode_t mode;        // of the user's file
    bool taken_by_other;  // another user's folder at page-storage.json.unreadable
    const char* aside;
  };
  // With the usual name taken, a number goes in before the suffix, giving
  // page-storage.json.2.unreadable; with it free, the plain name is used.
  for (const Case& c : {Case{"a folder of another user's at the name", 0600, true, "page-storage.json.2.unreadable"},
                        Case{"a file the user cannot open", 0000, false, "page-storage.json.unreadable"}}) {
    SCOPED_TRACE(c.what);
    const std::string said = in_open_folder(
        [] { return std::string(); },
        [&] {
          if (!c.taken_by_other) return std::string();
          // A folder, because a file cannot be renamed over one: the store has to find another
          // name.
          return fs::create_directory(kFolder / "page-storage.json.unreadable") ? std::string() : std::string("planting failed");
        },
        [&] {
          // Written by the user's own process, so the file passes as the user's and only its being
          // unreadable is under test.
          std::ofstream(kFile) << "{not json";
          ::chmod(kFile.c_str(), c.mode);
          ::testing::internal::CaptureStderr();
          KeptPageStorage kept;
          kept.keep_in(kFile);
          auto written = kept.write(setting_b());
          const std::string log = ::testing::internal::GetCapturedStderr();
          std::string report;
          if (!written.ok()) report += "write refused: " + written.error().message + "; ";
          (void)::chmod((kFolder / c.aside).c_str(), 0600);
          // The chmod just before gives the 0000 file back its read permission; without it text_of
          // would return nothing and the file would look lost.
          if (text_of(kFolder / c.aside) != "{not json") report += "the unreadable file was lost; ";
          if (kept.read().local.size() != 1) report += "the write was not kept; ";
          // The whole log is compared, so a repeated or extra message fails too.
          if (log != "kivo-tovli: " + kFile.string() + " could not be read; it is kept as " + (kFolder / c.aside).string() +
                         " and the pages start from nothing\n")
            report += "standard error: " + log;
          return report;
        });
    EXPECT_EQ(said, "");
  }
}

// One that cannot be moved aside either (a mount at its name) is not replaced: every write is
// refused, and standard error says why once.
TEST(KeptPageStorageOwner, AnUnreadableFileThatCannotBeMovedAsideRefusesTheWrite) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  const std::string said = in_open_folder(
      [] {
        // A bind mount of a file needs an existing file to sit on; this empty one is covered by
        // the mount.
        std::ofstream(kFile) << "";
        std::ofstream("/tmp/mounted") << "{not json";
        // The mounted file shows its own owner, so it must be the user's or it would count as
        // another user's file. Renaming a mount point fails as busy, which is what keeps it from
        // being moved aside.
        const bool mounted = ::chown("/tmp/mounted", SharedTmp::kUser, SharedTmp::kUser) == 0 &&
                             ::mount("/tmp/mounted", kFile.c_str(), nullptr, MS_BIND, nullptr) == 0;
        return mounted ? std::string() : std::string("mount failed");
      },
      [] { return std::string(); },
      [&] {
        ::testing::internal::CaptureStderr();
        KeptPageStorage kept;
        kept.keep_in(kFile);
        auto first = kept.write(setting_b());
        // The second write must fail with the same error yet add nothing to standard error.
        auto second = kept.write(setting_b());
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::string report;
        for (const auto* written : {&first, &second})
          if (written->ok() || written->error().message != "cannot write " + kFile.string() + ": it could not be read nor moved aside")
            report += "write: " + (written->ok() ? std::string("kept") : written->error().message) + "; ";
        if (text_of(kFile) != "{not json") report += "the unreadable file was replaced; ";
        // The reason is taken from the error code's own message, so the comparison does not depend
        // on the C library's wording.
        if (log != "kivo-tovli: " + kFile.string() + " could not be read nor moved aside (" +
                       std::make_error_code(std::errc::device_or_resource_busy).message() +
                       "); what the pages keep is not written until it is moved away\n")
          report += "standard error: " + log;
        return report;
      });
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kivo::platform::sim
