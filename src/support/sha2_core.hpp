#pragma once
// The FIPS 180-4 machinery shared by SHA-256 and SHA-512, which differ only in word size, round
// count, constants and rotation amounts. Whole blocks are compressed straight from the caller's
// slices; only a partial block and the padding are copied.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "support/byte_view.hpp"

namespace kivo::support::detail {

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
    if (n == 0) continue;  // an empty slice may carry a null pointer, which memcpy must not see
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

template <class Word>
inline Word load_be(const std::uint8_t* p) {
  Word v = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i) v = static_cast<Word>((v << 8) | p[i]);
  return v;
}

// One round over a 16-word window of the schedule, extended as the rounds go; the callers rotate
// the roles of the eight working variables instead of moving them.
#define KIVO_SHA2_ROUND(a, b, c, d, e, f, g, h, j)                                                     \
  do {                                                                                                 \
    if (i > 0) {                                                                                       \
      w[j] += T::small_sigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + T::small_sigma0(w[(j + 1) & 15]);  \
    }                                                                                                  \
    const Word t1 = h + T::big_sigma1(e) + (g ^ (e & (f ^ g))) + T::kRound[i + j] + w[j];            \
    const Word t2 = T::big_sigma0(a) + ((a & b) | (c & (a | b)));                                      \
    d += t1;                                                                                           \
    h = t1 + t2;                                                                                       \
  } while (0)

// T supplies Word, kRounds, kRound[], kInitial[] and the four sigma functions.
template <class T>
void sha2_compress(typename T::Word state[8], const std::uint8_t* p, std::size_t blocks) {
  using Word = typename T::Word;
  for (; blocks > 0; --blocks, p += 16 * sizeof(Word)) {
    Word w[16];
    for (int j = 0; j < 16; ++j) w[j] = load_be<Word>(p + sizeof(Word) * j);
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    Word e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < T::kRounds; i += 16) {
      KIVO_SHA2_ROUND(a, b, c, d, e, f, g, h, 0);
      KIVO_SHA2_ROUND(h, a, b, c, d, e, f, g, 1);
      KIVO_SHA2_ROUND(g, h, a, b, c, d, e, f, 2);
      KIVO_SHA2_ROUND(f, g, h, a, b, c, d, e, 3);
      KIVO_SHA2_ROUND(e, f, g, h, a, b, c, d, 4);
      KIVO_SHA2_ROUND(d, e, f, g, h, a, b, c, 5);
      KIVO_SHA2_ROUND(c, d, e, f, g, h, a, b, 6);
      KIVO_SHA2_ROUND(b, c, d, e, f, g, h, a, 7);
      KIVO_SHA2_ROUND(a, b, c, d, e, f, g, h, 8);
      KIVO_SHA2_ROUND(h, a, b, c, d, e, f, g, 9);
      KIVO_SHA2_ROUND(g, h, a, b, c, d, e, f, 10);
      KIVO_SHA2_ROUND(f, g, h, a, b, c, d, e, 11);
      KIVO_SHA2_ROUND(e, f, g, h, a, b, c, d, 12);
      KIVO_SHA2_ROUND(d, e, f, g, h, a, b, c, 13);
      KIVO_SHA2_ROUND(c, d, e, f, g, h, a, b, 14);
      KIVO_SHA2_ROUND(b, c, d, e, f, g, h, a, 15);
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
}

#undef KIVO_SHA2_ROUND

// The whole hash: initial state, blocks, padding, and the state words written big-endian.
template <class T>
std::array<std::uint8_t, 8 * sizeof(typename T::Word)> sha2_hash(std::span<const ByteView> slices) {
  using Word = typename T::Word;
  constexpr std::size_t kBlock = 16 * sizeof(Word);
  Word state[8];
  for (int i = 0; i < 8; ++i) state[i] = T::kInitial[i];
  sha_feed_and_pad<kBlock, 2 * sizeof(Word)>(slices, [&](const std::uint8_t* blocks, std::size_t count) {
    sha2_compress<T>(state, blocks, count);
  });
  std::array<std::uint8_t, 8 * sizeof(Word)> digest;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < sizeof(Word); ++j) {
      digest[sizeof(Word) * i + j] = static_cast<std::uint8_t>(state[i] >> (8 * (sizeof(Word) - 1 - j)));
    }
  }
  return digest;
}

}  // namespace kivo::support::detail
