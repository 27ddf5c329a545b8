// Feeds arbitrary bytes to the update archive's member reader. The reader takes gzip only, so an
// input without the gzip magic is compressed first: the corpus stays plain tars and the mutations
// reach the tar parser instead of dying at the stream's header. Besides not crashing, an accepted
// list must stay within the limits it was read with, and the judge and the top-level listing must
// run on it.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/tar_members.hpp"

namespace {

namespace au = kivo::app_updater;

std::string gzipped(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, static_cast<uLong>(size)) + 32, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool is_gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string archive =
      is_gzip ? std::string(reinterpret_cast<const char*>(data), size) : gzipped(data, size);

  const au::TarLimits limits{64 * 1024, 64};
  auto members = au::list_tar_gz_members(std::string_view(archive), limits);
  if (!members) return 0;
  if (members->size() > limits.max_members) std::abort();
  std::uint64_t total = 0;
  for (const auto& m : *members) total += m.size;
  if (total > limits.max_unpacked_bytes) std::abort();
  (void)au::find_unsafe_member(*members);
  (void)au::top_level_names(*members);
  return 0;
}
