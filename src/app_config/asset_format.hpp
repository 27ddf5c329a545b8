#pragma once
// Layout of a packed asset table (written by tools/asset_table, read by AssetTable). All
// integers little-endian, offsets from the start of the blob:
//   header   magic "KVAT", u32 version, u32 entry count, u32 zero
//   index    one record per entry, sorted by key bytes, keys unique:
//            u64 key offset, u64 stream offset, u64 stream length, u64 file size, u32 key length, u32 zero
//   then the key bytes and the brotli streams.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kivo::app_config::asset_format {

inline constexpr std::string_view kMagic = "KVAT";
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kRecordSize = 40;

inline std::uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return v;
}

inline void append_le(std::string& out, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace kivo::app_config::asset_format
