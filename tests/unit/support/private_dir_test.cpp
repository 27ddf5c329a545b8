// A folder holds the user's files only when nobody else can change it or anything on the way to it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/private_dir.hpp"

namespace fs = std::filesystem;

namespace kivo::support {
namespace {

constexpr uid_t kOther = 65534;

class PrivateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kivo-private-dir-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder(const std::string& relative, mode_t mode = 0700) {
    const fs::path p = root_ / relative;
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
    return p;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  fs::path root_;
};

TEST_F(PrivateDir, VerdictsOnTheWayToTheFolder) {
  using V = FolderCheck::Verdict;
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    std::function<fs::path()> make;
    V verdict;
    std::string problem_part;  // found in the problem when Foreign
    bool needs_root = false;
  } cases[] = {
      {"own folder", [&] { return folder("a/own"); }, V::Own, ""},
      {"missing below an own folder", [&] { return folder("b") / "not" / "yet"; }, V::Missing, ""},
      {"inside a sticky folder open to all", [&] { folder("c", 01777); return folder("c/own"); }, V::Own, ""},
      {"link to an own folder", [&] { fs::create_directory_symlink(folder("d/real"), root_ / "d/link"); return root_ / "d/link"; },
       V::Own, ""},
      {"relative path", [] { return fs::path("relative/dir"); }, V::Foreign, "not an absolute path"},
      {"a file where a folder goes",
       [&] { std::ofstream(folder("e") / "file") << "x"; return root_ / "e" / "file"; }, V::Foreign, "is not a folder"},
      {"parent others can write", [&] { folder("f", 0777); return folder("f/own"); }, V::Foreign,
       "/f can be changed by other users"},
      {"parent its group can write", [&] { folder("g", 0770); return folder("g/own"); }, V::Foreign,
       "/g can be changed by other users"},
      {"missing below a parent others can write", [&] { return folder("h", 0777) / "later"; }, V::Foreign,
       "/h can be changed by other users"},
      {"folder of another user",
       [&] { const fs::path p = folder("i/theirs", 0777); (void)::chown(p.c_str(), kOther, kOther); return p; },
       V::Foreign, "/i/theirs belongs to another user (uid 65534)", true},
      {"own folder inside another user's",
       [&] { const fs::path p = folder("j/theirs/own"); (void)::chown((root_ / "j/theirs").c_str(), kOther, kOther); return p; },
       V::Foreign, "/j/theirs belongs to another user (uid 65534)", true},
      {"another user's link to an own folder",
       [&] {
         fs::create_directory_symlink(folder("k/real"), root_ / "k/link");
         (void)::lchown((root_ / "k/link").c_str(), kOther, kOther);
         return root_ / "k/link";
       },
       V::Foreign, "/k/link belongs to another user (uid 65534)", true},
      {"own link to another user's folder",
       [&] {
         const fs::path p = folder("l/theirs");
         (void)::chown(p.c_str(), kOther, kOther);
         fs::create_directory_symlink(p, root_ / "l/link");
         return root_ / "l/link";
       },
       V::Foreign, "/l/theirs belongs to another user (uid 65534)", true},
  };
  for (auto& c : cases) {
    if (c.needs_root && !root) continue;
    const FolderCheck check = check_own_folder(c.make());
    EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.problem;
    if (c.verdict == V::Foreign) EXPECT_NE(check.problem.find(c.problem_part), std::string::npos) << c.name << ": " << check.problem;
  }
}

TEST_F(PrivateDir, PrepareMakesOrTightensOwnFoldersAndRefusesOthers) {
  const fs::path fresh = root_ / "x" / "fresh";
  ASSERT_TRUE(prepare_private_directory(fresh).ok());
  EXPECT_EQ(mode_of(fresh), 0700u);

  const fs::path open = folder("y/open", 0755);
  ASSERT_TRUE(prepare_private_directory(open).ok());
  EXPECT_EQ(mode_of(open), 0700u);

  // Nothing is made below a folder others can change, and what is there stays as it was.
  const fs::path shared = folder("z", 0777);
  ::testing::internal::CaptureStderr();
  auto refused = prepare_private_directory(shared / "mine");
  const std::error_code code = make_private_directory(shared / "mine");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refusing " + (shared / "mine").string() + ": " + shared.string() +
                                 " can be changed by other users");
  EXPECT_EQ(code, folder_not_own_error());
  EXPECT_FALSE(fs::exists(shared / "mine"));
  EXPECT_EQ(mode_of(shared), 0777u);
  EXPECT_NE(log.find("kivo-tovli: " + refused.error() + "; "), std::string::npos) << log;
}

}  // namespace
}  // namespace kivo::support
