#include <gtest/gtest.h>

#include "update_fixtures.hpp"
#include "updater/tar_members.hpp"

namespace kivo::app_updater {
namespace {

using test::TarBuilder;

std::optional<std::string> judge(const TarBuilder& tar) {
  test::TempDir dir;
  tar.write_gz(dir / "a.tar.gz");
  auto members = list_tar_gz_members(dir / "a.tar.gz");
  if (!members) return "unreadable: " + members.error();
  return find_unsafe_member(*members);
}

TEST(TarMembers, HostileMembersAreNamed) {
  struct Case {
    const char* name;
    TarBuilder tar;
    std::optional<std::string> verdict;  // nullopt: safe
  };
  auto base = [] { return TarBuilder().dir("K.app/").file("K.app/Contents/MacOS/k", "x"); };
  Case cases[] = {
      {"plain bundle", base(), std::nullopt},
      {"dot-slash prefixes", TarBuilder().dir("./").dir("./K.app/").file("./K.app/a", "x"), std::nullopt},
      {"contained links", base().symlink("K.app/cur", "Contents/MacOS").hardlink("K.app/h", "K.app/Contents/MacOS/k"),
       std::nullopt},
      {"absolute path", base().file("/etc/evil", "x"), "/etc/evil: path leaves the extraction directory"},
      {"parent component", base().file("K.app/../../evil", "x"), "K.app/../../evil: path leaves the extraction directory"},
      {"bare parent", base().dir(".."), "..: path leaves the extraction directory"},
      {"absolute symlink", base().symlink("K.app/l", "/etc"), "K.app/l: link points outside the extraction directory"},
      {"climbing symlink", base().symlink("K.app/l", "Contents/../../.."),
       "K.app/l: link points outside the extraction directory"},
      {"climbing hard link", base().hardlink("K.app/h", "../outside"),
       "K.app/h: link points outside the extraction directory"},
      {"device node", base().special("K.app/dev", '3'), "K.app/dev: unsupported member type"},
      {"fifo", base().special("K.app/fifo", '6'), "K.app/fifo: unsupported member type"},
      {"long name hides a climb", base().long_name("K.app/" + std::string(120, 'a') + "/../../../evil").file("K.app/short", "x"),
       "K.app/" + std::string(120, 'a') + "/../../../evil: path leaves the extraction directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(judge(c.tar), c.verdict) << c.name;
}

TEST(TarMembers, ListingNamesTypesAndTopLevel) {
  test::TempDir dir;
  TarBuilder().dir("./").dir("./A.app/").file("./A.app/f", std::string(1500, 'z')).symlink("B.app", "A.app")
      .file("README", "r").write_gz(dir / "a.tar.gz");
  auto members = list_tar_gz_members(dir / "a.tar.gz");
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 5u);
  EXPECT_EQ((*members)[2].name, "./A.app/f");
  EXPECT_EQ((*members)[3].type, '2');
  EXPECT_EQ((*members)[3].link_target, "A.app");
  EXPECT_EQ(top_level_names(*members), (std::vector<std::string>{"A.app", "B.app", "README"}));
}

TEST(TarMembers, DamagedStreamsAreRefused) {
  test::TempDir dir;
  std::string gz = TarBuilder().file("a", std::string(4000, 'q')).gz_bytes();
  test::write_file(dir / "cut.tar.gz", gz.substr(0, gz.size() / 2));
  test::write_file(dir / "noise.tar.gz", std::string(2048, '\x5a'));
  std::string tar = TarBuilder().file("a", "x").tar_bytes();
  tar[0] ^= 1;  // checksum no longer matches
  test::write_file(dir / "raw.tar", tar);
  for (const char* name : {"cut.tar.gz", "noise.tar.gz", "raw.tar", "missing.tar.gz"})
    EXPECT_FALSE(list_tar_gz_members(dir / name)) << name;
}

}  // namespace
}  // namespace kivo::app_updater
