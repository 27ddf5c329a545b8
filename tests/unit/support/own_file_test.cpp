// A file in the user's folder that another user made there (while the folder was open) is not read:
// it is moved aside, and standard error says so once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "private_tmp.hpp"
#include "support/own_file.hpp"

namespace kivo::support {
namespace {

namespace fs = std::filesystem;
using test::SharedTmp;

const fs::path kFolder = fs::path(SharedTmp::kHome) / "open";

// The scenario runs in a child and returns its complaints as text; the empty string means
// everything held. Three files must be refused, each for a different reason: its own owner, the
// owner of the link, and the owner of what the link leads to.
TEST(OwnFile, OnlyTheUsersOwnFilesAreRead) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    // The user's folder, left open to all, in a home others may enter.
    if (::chmod(SharedTmp::kHome, 0755) != 0 || ::mkdir(kFolder.c_str(), 0777) != 0 || ::chown(kFolder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 ||
        ::chmod(kFolder.c_str(), 0777) != 0)
      return std::string("setup failed");
    // Planting happens in a nested child, so the files really belong to the other user while the
    // outer child keeps the root rights it needs for its own become below.
    const std::string planted = in_child([] { return become(SharedTmp::kOther); }, [] {
      // The temporary stream is destroyed at the end of the statement, so the text is on disk
      // before anyone looks for the file.
      std::ofstream(kFolder / "planted.json") << "theirs";
      std::ofstream("/tmp/their-file") << "theirs";
      std::error_code ec;
      // The target does not exist yet, which a symbolic link allows. It will be the user's own
      // file, so only the owner of the link can be the reason for refusing it.
      fs::create_symlink(kFolder / "mine.json", kFolder / "their-link.json", ec);
      return fs::exists(kFolder / "planted.json") && !ec ? std::string() : std::string("planting failed");
    });
    if (!planted.empty()) return planted;
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    // Written after become, so this file belongs to the user; made earlier it would be root's, a
    // case the next test covers.
    std::ofstream(kFolder / "mine.json") << "mine";
    std::error_code ec;
    // The reverse of their-link.json: the link is the user's, the file behind it is not.
    fs::create_symlink("/tmp/their-file", kFolder / "link-to-theirs.json", ec);
    fs::create_symlink(kFolder / "mine.json", kFolder / "link-to-mine.json", ec);

    std::string report;
    ::testing::internal::CaptureStderr();
    for (const char* name : {"planted.json", "their-link.json", "link-to-theirs.json"}) {
      auto read = read_own_file_bounded(kFolder / name, 1024);
      // The step matters as much as the failure: NotOwn means the owner was judged, whereas a file
      // that merely could not be opened reports Step::Open.
      if (read.ok() || read.error().step != FileFailure::Step::NotOwn) report += std::string(name) + " was read\n";
      // symlink_status looks at the link itself. A plain exists would follow it and answer for the
      // target instead of the name in the folder.
      if (fs::exists(fs::symlink_status(kFolder / name))) report += std::string(name) + " is still in place\n";
      if (!fs::exists(fs::symlink_status(kFolder / (std::string(name) + kNotOwnSuffix))))
        report += std::string(name) + " was not moved aside\n";
      // Once aside, it is simply not there.
      auto again = read_own_file_bounded(kFolder / name, 1024);
      // The first read moved the name away, so this one must fail at Open. It must also be silent,
      // since the log is compared in full below.
      if (again.ok() || again.error().step != FileFailure::Step::Open) report += std::string(name) + " read again\n";
    }
    // Both the file and the link belong to the user here, which shows that the checks do not
    // simply refuse every link or every file in an open folder.
    for (const char* name : {"mine.json", "link-to-mine.json"}) {
      auto read = read_own_file_bounded(kFolder / name, 1024);
      if (!read.ok() || *read != "mine") report += std::string(name) + " not read\n";
    }
    // A link the caller refuses to follow stays unread, and in place.
    if (open_own_file(kFolder / "link-to-mine.json", LinkAtName::Refuse).ok()) report += "a refused link was followed\n";
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The lines stand in the order of the first loop, one for each name, with different wording
    // for a file, a link and a link's target. An extra line, such as one from the second reads,
    // breaks the comparison too.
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

// Files root left in the user's folder (an earlier `sudo` run): a plain one is the user's to read;
// one the user cannot read, one with a second name, root's link or anything but a file is not, and
// is moved aside. Standard error says each once.
TEST(OwnFile, RootsPlainFilesAreReadAndRootsOtherFilesMovedAside) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    if (::mkdir(kFolder.c_str(), 0700) != 0 || ::chown(kFolder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0)
      return std::string("setup failed");
    // Runs while the child is still root, so the file is root's. The explicit chmod sets the exact
    // mode, which creation alone would leave to the umask.
    auto roots = [](const fs::path& path, mode_t mode) {
      std::ofstream(path) << "root's";
      return ::chmod(path.c_str(), mode) == 0;
    };
    std::error_code ec;
    // The hard link gives two-names.json a link count of 2 with its other name outside the folder,
    // so listing the folder would not reveal it.
    if (!roots(kFolder / "plain.json", 0644) || !roots(kFolder / "unreadable.json", 0600) ||
        !roots(kFolder / "two-names.json", 0644) || !roots("/tmp/roots-outside.json", 0644) ||
        ::link((kFolder / "two-names.json").c_str(), "/tmp/second-name") != 0 ||
        ::mkfifo((kFolder / "fifo.json").c_str(), 0644) != 0)
      return std::string("planting failed");
    // This link and the one made after become lead to the same file of root's. Only the owner of
    // the link differs: root's is moved aside, the user's is followed.
    fs::create_symlink("/tmp/roots-outside.json", kFolder / "roots-link.json", ec);
    if (!become(SharedTmp::kUser)) return std::string("cannot become the test user");
    fs::create_symlink("/tmp/roots-outside.json", kFolder / "my-link-to-roots.json", ec);

    std::string report;
    ::testing::internal::CaptureStderr();
    // Each name comes twice because reading leaves these files in place. The expected log has one
    // line for each, so the second read must succeed without repeating the message.
    for (const char* name : {"plain.json", "my-link-to-roots.json", "plain.json", "my-link-to-roots.json"}) {
      auto read = read_own_file_bounded(kFolder / name, 1024);
      if (!read.ok() || *read != "root's") report += std::string(name) + " not read\n";
    }
    // Root owns all of these, yet the move succeeds because renaming needs write access to the
    // folder, which is the user's. The fifo has no writer, so a blocking open for reading would
    // hang here instead of failing.
    for (const char* name : {"unreadable.json", "two-names.json", "roots-link.json", "fifo.json"}) {
      auto read = read_own_file_bounded(kFolder / name, 1024);
      if (read.ok() || read.error().step != FileFailure::Step::NotOwn) report += std::string(name) + " was taken\n";
      if (!fs::exists(fs::symlink_status(kFolder / (std::string(name) + kNotOwnSuffix))))
        report += std::string(name) + " was not moved aside\n";
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string folder = kFolder.string() + "/";
    const std::string read_as_own = ": it is read as the user's own, and the next save puts the user's own in its place\n";
    const std::string expected =
        "kivo-tovli: " + folder + "plain.json belongs to root" + read_as_own +
        "kivo-tovli: " + folder + "my-link-to-roots.json leads to a file of root" + read_as_own +
        "kivo-tovli: " + folder + "unreadable.json belongs to root and cannot be read: it is not read, and was moved "
        "aside to unreadable.json.not-own.bak\n"
        "kivo-tovli: " + folder + "two-names.json belongs to root and has other names (hard links): it is not read, "
        "and was moved aside to two-names.json.not-own.bak\n"
        "kivo-tovli: " + folder + "roots-link.json is a link of root: it is not read, and was moved aside to "
        "roots-link.json.not-own.bak\n"
        "kivo-tovli: " + folder + "fifo.json belongs to root and is not a regular file: it is not read, and was moved "
        "aside to fifo.json.not-own.bak\n";
    if (log != expected) report += "standard error:\n" + log;
    return report;
  });
  EXPECT_EQ(said, "");
}

// Another user plants a file twice in turn: both copies are kept, each under a name of its own.
TEST(OwnFile, EachFileMovedAsideKeepsANameOfItsOwn) {
  if (!test::can_share_tmp()) GTEST_SKIP() << "needs root and a mount namespace of its own";
  using namespace test::private_tmp_detail;
  const std::string said = in_child(make_namespace, [] {
    // The umask may strip bits from the mode given to mkdir, so the later chmod is what really
    // opens the folder to the other user.
    if (::chmod(SharedTmp::kHome, 0755) != 0 || ::mkdir(kFolder.c_str(), 0777) != 0 ||
        ::chown(kFolder.c_str(), SharedTmp::kUser, SharedTmp::kUser) != 0 || ::chmod(kFolder.c_str(), 0777) != 0)
      return std::string("setup failed");
    std::string report;
    // Each pass plants planted.json anew and then reads it as the user. The name is free again
    // only because the read before it moved the last copy aside.
    for (const std::string copy : {"first", "second", "third"}) {
      report += in_child([] { return become(SharedTmp::kOther); }, [&] {
        std::ofstream(kFolder / "planted.json") << copy;
        return fs::exists(kFolder / "planted.json") ? std::string() : std::string("planting failed; ");
      });
      // A fresh child for each read keeps the outer one root for the next pass, and nothing
      // remembered in one read can silence the message of the next.
      report += in_child([] { return become(SharedTmp::kUser); }, [] {
        ::testing::internal::CaptureStderr();
        const bool taken = read_own_file_bounded(kFolder / "planted.json", 1024).ok();
        const std::string log = ::testing::internal::GetCapturedStderr();
        // A read that succeeds puts "read: " in front of the log, so the comparison at the end
        // fails even if the message is right.
        return taken ? "read: " + log : log;
      });
    }
    // A missing file yields an empty string, which matches none of the expected texts, so no
    // separate check for existence is needed.
    auto text_of = [](const char* name) {
      std::ifstream in(kFolder / name);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The first copy gets the bare suffix and the later ones count from 2. The contents are
    // compared, not just the names, so that a copy overwritten by a later one is noticed.
    if (text_of("planted.json.not-own.bak") != "first" || text_of("planted.json.not-own.2.bak") != "second" ||
        text_of("planted.json.not-own.3.bak") != "third")
      report += "a copy moved aside was lost\n";
    return report;
  });
  const std::string line = "kivo-tovli: " + (kFolder / "planted.json").string() +
                           " belongs to another user (uid 4343): it is not read, and was moved aside to planted.json.";
  EXPECT_EQ(said, line + "not-own.bak\n" + line + "not-own.2.bak\n" + line + "not-own.3.bak\n");
}

}  // namespace
}  // namespace kivo::support
