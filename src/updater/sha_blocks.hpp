#pragma once
// Block feeding and FIPS 180-4 padding shared by SHA-256 and SHA-512. Whole blocks are compressed
// straight from the caller's slices; only a partial block and the padding are copied.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "updater/byte_view.hpp"

namespace kivo::minisign_verify::detail {

// Compress is called as compress(const std::uint8_t* blocks, std::size_t count).
// LengthBytes is the size of the big-endian bit-length field: 8 for SHA-256, 16 for SHA-512.
template <std::size_t Block, std::size_t LengthBytes, class Compress>
void sha_feed_and_pad(std::span<const ByteView> slices, Compress&& compress) {
  std::array<std::uint8_t, 2 * Block> buffer{};
  std::size_t fill = 0;
  std::uint64_t total = 0;
  for (const ByteView slice : slices) {
    const std::uint8_t* p = slice.data();
    std::size_t n = slice.size();
    total += n;
    if (fill > 0) {
      const std::size_t take = n < Block - fill ? n : Block - fill;
      std::memcpy(buffer.data() + fill, p, take);
      fill += take;
      p += take;
      n -= take;
      if (fill < Block) continue;
      compress(buffer.data(), 1);
      fill = 0;
    }
    if (n >= Block) {
      const std::size_t blocks = n / Block;
      compress(p, blocks);
      p += blocks * Block;
      n -= blocks * Block;
    }
    if (n > 0) {
      std::memcpy(buffer.data(), p, n);
      fill = n;
    }
  }

  buffer[fill++] = 0x80;
  const std::size_t padded = fill + LengthBytes <= Block ? Block : 2 * Block;
  std::memset(buffer.data() + fill, 0, padded - fill);
  // The bit length needs 67 bits for the largest byte count; the bits above 64 go one byte up.
  const std::uint64_t bits_low = total << 3;
  const std::uint64_t bits_high = total >> 61;
  for (std::size_t i = 0; i < 8; ++i) {
    buffer[padded - 1 - i] = static_cast<std::uint8_t>(bits_low >> (8 * i));
  }
  if constexpr (LengthBytes > 8) {
    buffer[padded - 9] = static_cast<std::uint8_t>(bits_high);
  }
  compress(buffer.data(), padded / Block);
}

}  // namespace kivo::minisign_verify::detail
