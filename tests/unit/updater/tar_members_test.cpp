/*
 * Builds small archives with TarBuilder, writes them to a temporary directory and checks what
 * list_tar_gz_members and find_unsafe_member make of them. The judge helper runs both steps and
 * folds the result into one optional string, which the table tests compare with exact messages.
 * For archives the reader accepts, the names are also compared with the output of the system's
 * tar, so these tests need a tar command on the path. The remaining tests cover name prefixes,
 * size and member limits, top-level names and damaged input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "update_fixtures.hpp"
#include "updater/tar_members.hpp"

namespace kivo::app_updater {
namespace {

using test::TarBuilder;

// Three outcomes share one return value: a reader error comes back with the prefix "unreadable: ",
// an unsafe member as its message, and nullopt means the archive was read and nothing was objected
// to. Each call has its own temporary directory, so the fixed file name cannot clash between rows.
std::optional<std::string> judge(const TarBuilder& tar) {
  test::TempDir dir;
  tar.write_gz(dir / "a.tar.gz");
  auto members = list_tar_gz_members(test::read_file(dir / "a.tar.gz"));
  if (!members) return "unreadable: " + members.error();
  return find_unsafe_member(*members);
}

// Link targets are resolved from different places. A symlink starts at its own directory: for
// K.app/l, "Contents/../../.." goes down to K.app/Contents, up to K.app, up to the root and then
// out of it. A hard link target is a member name counted from the archive root, which is why
// "K.app/Contents/MacOS/k" is contained and "../outside" is not.
TEST(TarMembers, HostileMembersAreNamed) {
  struct Case {
    const char* name;
    TarBuilder tar;
    std::optional<std::string> verdict;  // nullopt: safe
  };
  // Returns a new builder on every call, so members added in one row do not appear in another.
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

// What the system's tar lists for an archive, one name a line.
std::vector<std::string> tar_lists(const std::filesystem::path& archive) {
  // If popen fails the pointer is null: the loop below reads nothing, the list stays empty and
  // unique_ptr does not call pclose.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("tar -tzf '" + archive.string() + "' 2>/dev/null").c_str(), "r"),
                                             pclose);
  std::string out;
  char buffer[4096];
  for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  std::vector<std::string> names;
  // A name counts only once its newline is found, so "a\nb\n" gives "a" and "b", and text after
  // the last newline is dropped.
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    names.push_back(out.substr(start, end - start));
  return names;
}

// The check must read the same members tar extracts: where tar would read the data of a member
// otherwise than the header says, the archive is read the tar way or refused.
TEST(TarMembers, MembersAreReadAsTarReadsThem) {
  using test::TarBuilder;
  auto base = [] { return TarBuilder().dir("K.app/").file("K.app/Contents/MacOS/k", "x"); };
  // One 512-byte header block, used below as the data of a file. A reader that goes by the
  // carrier's own header skips the block as data; one that applies the pax size of 0 skips nothing
  // and meets the block as the next member, the fifo.
  const std::string fifo = TarBuilder::header_block("K.app/fifo", '6', 0);
  // In the malformed row the record "5 a\n" announces five bytes but has only four, and it lacks
  // the "=" between key and value.
  struct Case {
    const char* name;
    TarBuilder tar;
    std::optional<std::string> verdict;  // nullopt: safe; "unreadable: ..." when the reader refuses
  } cases[] = {
      {"pax size hides a fifo in file data", base().pax({{"size", "0"}}).file("K.app/carrier", fifo),
       "K.app/fifo: unsupported member type"},
      {"pax path and harmless fields",
       base().pax({{"mtime", "1700000000.5"}, {"comment", "c"}, {"uname", "u"}, {"path", "K.app/long"}}).file("K.app/s", "x"),
       std::nullopt},
      {"pax path climbs", base().pax({{"path", "K.app/../../evil"}}).file("K.app/s", "x"),
       "K.app/../../evil: path leaves the extraction directory"},
      {"global pax size", base().pax({{"size", "0"}}, 'g').file("K.app/carrier", fifo),
       "unreadable: a global pax header sets size"},
      {"global pax comment", TarBuilder().pax({{"comment", "commit 1234"}}, 'g').dir("K.app/"), std::nullopt},
      {"sparse pax field", base().pax({{"GNU.sparse.name", "K.app/sp"}}).file("K.app/s", "x"),
       "unreadable: the pax field GNU.sparse.name is not accepted"},
      {"two pax headers for one member", base().pax({{"path", "K.app/a"}}).pax({{"linkpath", "b"}}).file("K.app/s", "x"),
       "unreadable: a pax header is not followed by its member"},
      {"malformed pax record", base().raw(TarBuilder::header_block("P", 'x', 4) + TarBuilder::padded("5 a\n")),
       "unreadable: a pax record is malformed"},
      {"symlink carrying data",
       base().raw(TarBuilder::header_block("K.app/s", '2', 512, "k") +
                  TarBuilder::padded(TarBuilder::header_block("K.app/pad", '0', 1024))).raw(fifo),
       "unreadable: K.app/s: a link or directory carries data"},
      {"two long names", base().long_name("K.app/a").long_name("K.app/b").file("K.app/s", "x"),
       "unreadable: a member has two long-name records"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge(c.tar), c.verdict) << c.name;
    // Only rows expected to be accepted go on to the comparison with tar.
    if (c.verdict) continue;
    // Where the reader accepts, it lists exactly what tar lists.
    test::TempDir dir;
    c.tar.write_gz(dir / "a.tar.gz");
    auto members = list_tar_gz_members(test::read_file(dir / "a.tar.gz"));
    std::vector<std::string> ours;
    for (const auto& m : *members) ours.push_back(m.name);
    // Compares order as well as names, with each name as the archive spells it after long-name and
    // pax records are applied.
    EXPECT_EQ(ours, tar_lists(dir / "a.tar.gz")) << c.name;
  }
}

// Both headers carry the prefix "K.app" and differ in their magic. The POSIX format joins prefix
// and name with a slash, giving "K.app/p", while in the GNU format those bytes are not a name
// prefix, so "n" stays bare. The system's tar confirms both readings.
TEST(TarMembers, OnlyThePosixMagicHasANamePrefix) {
  test::TempDir dir;
  TarBuilder()
      .raw(TarBuilder::header_block("n", '0', 0, "", /*gnu_magic=*/true, "K.app"))
      .raw(TarBuilder::header_block("p", '0', 0, "", /*gnu_magic=*/false, "K.app"))
      .write_gz(dir / "a.tar.gz");
  auto members = list_tar_gz_members(test::read_file(dir / "a.tar.gz"));
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].name, "n");
  EXPECT_EQ((*members)[1].name, "K.app/p");
  EXPECT_EQ(tar_lists(dir / "a.tar.gz"), (std::vector<std::string>{"n", "K.app/p"}));
}

TEST(TarMembers, UnpackedBytesAndMembersAreBounded) {
  test::TempDir dir;
  // At most 1000 unpacked bytes and 4 members, both inclusive: 600 + 400 bytes just fit, 600 + 401
  // do not, and five directories are one too many. Only file data counts towards the bytes, since
  // the headers and padding of the fitting archive alone would pass 1000.
  const TarLimits small{1000, 4};
  TarBuilder().file("a", std::string(600, 'a')).file("b", std::string(400, 'b')).write_gz(dir / "fits.tar.gz");
  TarBuilder().file("a", std::string(600, 'a')).file("b", std::string(401, 'b')).write_gz(dir / "big.tar.gz");
  TarBuilder().dir("a/").dir("a/b/").dir("a/c/").dir("a/d/").dir("a/e/").write_gz(dir / "many.tar.gz");
  EXPECT_TRUE(list_tar_gz_members(test::read_file(dir / "fits.tar.gz"), small));
  auto big = list_tar_gz_members(test::read_file(dir / "big.tar.gz"), small);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the archive unpacks to more than 1000 bytes");
  auto many = list_tar_gz_members(test::read_file(dir / "many.tar.gz"), small);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error(), "the archive holds more than 4 members");

  // The default bound holds on the declared size, before a byte of the data is read: a header
  // announcing 600 MiB is refused as too large, not as truncated.
  TarBuilder().raw(TarBuilder::header_block("KivoTovli/bin/huge", '0', 600u << 20)).write_gz(dir / "bomb.tar.gz");
  auto bomb = list_tar_gz_members(test::read_file(dir / "bomb.tar.gz"));
  ASSERT_FALSE(bomb);
  // The expected text is built from the default limit, so the limit can change without touching
  // this line as long as it stays below the announced 629,145,600 bytes.
  EXPECT_EQ(bomb.error(), "the archive unpacks to more than " + std::to_string(TarLimits{}.max_unpacked_bytes) + " bytes");
}

TEST(TarMembers, ListingNamesTypesAndTopLevel) {
  test::TempDir dir;
  // The 1500 bytes of data end inside their third 512-byte block, so the symlink after them is
  // found only if the reader also skips the 36 bytes of padding.
  TarBuilder().dir("./").dir("./A.app/").file("./A.app/f", std::string(1500, 'z')).symlink("B.app", "A.app")
      .file("README", "r").write_gz(dir / "a.tar.gz");
  auto members = list_tar_gz_members(test::read_file(dir / "a.tar.gz"));
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 5u);
  EXPECT_EQ((*members)[2].name, "./A.app/f");
  EXPECT_EQ((*members)[3].type, '2');
  EXPECT_EQ((*members)[3].link_target, "A.app");
  // "./" adds no name of its own, and "./A.app/" and "./A.app/f" collapse into one "A.app",
  // although the listing itself keeps the "./" as stored.
  EXPECT_EQ(top_level_names(*members), (std::vector<std::string>{"A.app", "B.app", "README"}));
}

TEST(TarMembers, DamagedStreamsAreRefused) {
  test::TempDir dir;
  std::string gz = TarBuilder().file("a", std::string(4000, 'q')).gz_bytes();
  test::write_file(dir / "cut.tar.gz", gz.substr(0, gz.size() / 2));
  test::write_file(dir / "noise.tar.gz", std::string(2048, '\x5a'));
  std::string tar = TarBuilder().file("a", "x").tar_bytes();
  // Turns the member name "a" into "`" while the stored checksum still covers the old byte.
  tar[0] ^= 1;  // checksum no longer matches
  test::write_file(dir / "raw.tar", tar);
  // missing.tar.gz is never written, so an absent file has to end in a refusal too.
  for (const char* name : {"cut.tar.gz", "noise.tar.gz", "raw.tar", "missing.tar.gz"})
    EXPECT_FALSE(list_tar_gz_members(test::read_file(dir / name))) << name;
}

}  // namespace
}  // namespace kivo::app_updater
