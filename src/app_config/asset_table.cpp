#include "app_config/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app_config/asset_format.hpp"
#include "app_config/resident_pages.hpp"

namespace kivo::app_config {
namespace {

namespace fmt = asset_format;

// A stored size beyond this is a damaged record, not a file of ours.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 32;

[[noreturn]] void damaged(const std::string& what) {
  throw std::runtime_error("asset table damaged: " + what);
}

bool in_range(std::uint64_t offset, std::uint64_t length, std::size_t total) {
  return offset <= total && length <= total - offset;
}

}  // namespace

AssetTable AssetTable::open(std::string_view blob, bool read_only_file_mapping) {
  if (blob.size() < fmt::kHeaderSize || blob.substr(0, 4) != fmt::kMagic) damaged("bad header");
  if (fmt::read_le(blob, 4, 4) != fmt::kVersion) damaged("unknown version");
  std::uint64_t count = fmt::read_le(blob, 8, 4);
  if (count > (blob.size() - fmt::kHeaderSize) / fmt::kRecordSize) damaged("index runs past the end");

  AssetTable table;
  table.release_read_pages_ = read_only_file_mapping;
  table.entries_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::size_t at = fmt::kHeaderSize + i * fmt::kRecordSize;
    std::uint64_t key_off = fmt::read_le(blob, at, 8);
    std::uint64_t stream_off = fmt::read_le(blob, at + 8, 8);
    std::uint64_t stream_len = fmt::read_le(blob, at + 16, 8);
    std::uint64_t size = fmt::read_le(blob, at + 24, 8);
    std::uint64_t key_len = fmt::read_le(blob, at + 32, 4);
    if (!in_range(key_off, key_len, blob.size()) || !in_range(stream_off, stream_len, blob.size())) {
      damaged("entry " + std::to_string(i) + " points outside the table");
    }
    if (size > kMaxFileSize) damaged("entry " + std::to_string(i) + " has an impossible size");
    Entry e{blob.substr(key_off, key_len), blob.substr(stream_off, stream_len), size};
    if (!table.entries_.empty() && !(table.entries_.back().key < e.key)) {
      damaged("keys out of order at `" + std::string(e.key) + "`");
    }
    table.entries_.push_back(e);
  }
  return table;
}

const AssetTable::Entry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  const Entry* e = find(key);
  if (!e) return std::nullopt;
  auto file = brotli_decode_exact(e->stream, e->size);
  // A served sprite is not read again for minutes, if ever; its stream need not stay resident.
  if (release_read_pages_) release_resident_pages(e->stream);
  return file;
}

std::optional<std::string> brotli_decode_exact(std::string_view stream, std::uint64_t expected_size) {
  if (expected_size > kMaxFileSize) return std::nullopt;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // The buffer grows with what the stream really yields, so a damaged size field cannot make a
  // lookup allocate gigabytes before the stream runs out.
  const std::size_t expected = static_cast<std::size_t>(expected_size);
  std::string out(std::min<std::size_t>(expected, std::max<std::size_t>(stream.size() * 4, 1 << 16)), '\0');
  std::size_t produced = 0;
  std::size_t avail_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  while (true) {
    std::size_t avail_out = out.size() - produced;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Complete, exactly the recorded size, and nothing after the end of the stream.
      if (produced != expected || avail_in != 0) return std::nullopt;
      return out;
    }
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // damaged or truncated
    if (out.size() == expected) return std::nullopt;  // it has more to say than recorded
    out.resize(std::min(expected, out.size() * 2));
  }
}

}  // namespace kivo::app_config
