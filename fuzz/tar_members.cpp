// Feeds arbitrary bytes to the update archive's member reader (zlib reads a stream without a gzip
// header as it is, so the input is the tar itself). Besides not crashing, an accepted list must
// stay within the limits it was read with, and the judge and the top-level listing must run on it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "updater/tar_members.hpp"

namespace {

namespace au = kivo::app_updater;

const std::filesystem::path& scratch() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kivo-fuzz-tar-" + std::to_string(::getpid()) + ".tar");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(scratch().c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  const au::TarLimits limits{64 * 1024, 64};
  auto members = au::list_tar_gz_members(scratch(), limits);
  if (!members) return 0;
  if (members->size() > limits.max_members) std::abort();
  std::uint64_t total = 0;
  for (const auto& m : *members) total += m.size;
  if (total > limits.max_unpacked_bytes) std::abort();
  (void)au::find_unsafe_member(*members);
  (void)au::top_level_names(*members);
  return 0;
}
