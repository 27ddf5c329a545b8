// A table read from a file mapping gives the pages of each stream it decoded back to the kernel,
// and still returns exact bytes on every later lookup.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app_config/asset_table.hpp"
#include "asset_fixture.hpp"

namespace kivo::app_config {
namespace {

// A private read-only mapping of `bytes` written to a temporary file, like the table linked
// into the executable.
class FileMapping {
 public:
  explicit FileMapping(const std::string& bytes) : size_(bytes.size()) {
    std::string path = ::testing::TempDir() + "kivo-assets-XXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    unlink(path.c_str());
    void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    EXPECT_NE(at, MAP_FAILED);
    data_ = static_cast<const char*>(at);
  }
  ~FileMapping() { munmap(const_cast<char*>(data_), size_); }
  std::string_view view() const { return {data_, size_}; }

  // Resident kB of this mapping in this process, from /proc/self/smaps.
  long resident_kb() const {
    std::ifstream smaps("/proc/self/smaps");
    char head[32];
    std::snprintf(head, sizeof head, "%lx-", reinterpret_cast<unsigned long>(data_));
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
      if (line.rfind(head, 0) == 0) inside = true;
      else if (inside && line.rfind("Rss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    return -1;
  }

 private:
  std::size_t size_;
  const char* data_ = nullptr;
};

void touch_all(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 1024) static_cast<void>(*static_cast<const volatile char*>(bytes.data() + i));
}

TEST(ResidentPages, LookupsReleaseTheStreamsOfAFileMappingAndStayExact) {
  // Incompressible, so the stream is as large as the file: 256 pages.
  const std::string big = testing::fake_webp(1 << 20, 7);
  auto files = testing::fixture_files();
  files.emplace_back("/sprites/big.webp", big);
  FileMapping mapped(asset_pack::pack_files(files));

  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "kept");
    AssetTable table = AssetTable::open(mapped.view(), release);
    touch_all(mapped.view());
    long before = mapped.resident_kb();
    ASSERT_GT(before, 1000);
    EXPECT_EQ(table.lookup("/sprites/big.webp"), big);
    long after = mapped.resident_kb();
    if (release)
      EXPECT_LT(after, before - 1000);  // only the pages around the big stream remain
    else
      EXPECT_EQ(after, before);
    for (const auto& [key, bytes] : files) EXPECT_EQ(table.lookup(key), bytes) << key;
  }
}

}  // namespace
}  // namespace kivo::app_config
