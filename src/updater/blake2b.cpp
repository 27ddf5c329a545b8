/*
 * Computes a 64-byte BLAKE2b digest of a whole message in one call. The state starts from the
 * SHA-512 initial values, which BLAKE2b shares, mixed with the parameter word. Each 128-byte block
 * is then folded into it by the compression function, together with the running byte count. The
 * last block, zero-padded if short, carries the final flag, and the state is written out as
 * little-endian bytes.
 */
#include "updater/blake2b.hpp"

#include <bit>
#include <cstring>

#include "updater/sha512.hpp"

namespace kivo::minisign_verify {
namespace {

constexpr std::size_t kBlock = 128;

// The message word permutations; rounds 11 and 12 reuse the first two rows.
constexpr std::uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// Builds the value from single bytes, so it works for any alignment and host byte order: bytes 01
// 02 followed by zeros give 0x0201.
inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The first four arguments are assigned and read several times, so they must be plain variables.
// Unsigned 64-bit additions wrap, as the algorithm requires.
#define KIVO_B2B_G(a, b, c, d, x, y)  \
  do {                                \
    a = a + b + (x);                  \
    d = std::rotr(d ^ a, 32);         \
    c = c + d;                        \
    b = std::rotr(b ^ c, 24);         \
    a = a + b + (y);                  \
    d = std::rotr(d ^ a, 16);         \
    c = c + d;                        \
    b = std::rotr(b ^ c, 63);         \
  } while (0)

// Fully unrolled so every message index is a constant the compiler can fold.
#define KIVO_B2B_ROUND(r)                                                        \
  do {                                                                           \
    KIVO_B2B_G(v0, v4, v8, v12, m[kSigma[r][0]], m[kSigma[r][1]]);               \
    KIVO_B2B_G(v1, v5, v9, v13, m[kSigma[r][2]], m[kSigma[r][3]]);               \
    KIVO_B2B_G(v2, v6, v10, v14, m[kSigma[r][4]], m[kSigma[r][5]]);              \
    KIVO_B2B_G(v3, v7, v11, v15, m[kSigma[r][6]], m[kSigma[r][7]]);              \
    KIVO_B2B_G(v0, v5, v10, v15, m[kSigma[r][8]], m[kSigma[r][9]]);              \
    KIVO_B2B_G(v1, v6, v11, v12, m[kSigma[r][10]], m[kSigma[r][11]]);            \
    KIVO_B2B_G(v2, v7, v8, v13, m[kSigma[r][12]], m[kSigma[r][13]]);             \
    KIVO_B2B_G(v3, v4, v9, v14, m[kSigma[r][14]], m[kSigma[r][15]]);             \
  } while (0)

// Count is the number of message bytes up to and including this block, without padding. The block
// must have 128 readable bytes, and h is updated in place.
void compress(std::uint64_t h[8], const std::uint8_t* block, std::uint64_t count, bool last) {
  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le64(block + 8 * i);
  const auto& iv = kSha512InitialHash;
  std::uint64_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3];
  std::uint64_t v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
  std::uint64_t v8 = iv[0], v9 = iv[1], v10 = iv[2], v11 = iv[3];
  // The algorithm's byte counter has 128 bits; a 64-bit count leaves the upper half zero, so v13
  // takes its initial value unchanged. Inverting v14 marks the last block, which sets it apart
  // from an equal block in mid-message.
  std::uint64_t v12 = iv[4] ^ count, v13 = iv[5], v14 = last ? ~iv[6] : iv[6], v15 = iv[7];
  KIVO_B2B_ROUND(0);
  KIVO_B2B_ROUND(1);
  KIVO_B2B_ROUND(2);
  KIVO_B2B_ROUND(3);
  KIVO_B2B_ROUND(4);
  KIVO_B2B_ROUND(5);
  KIVO_B2B_ROUND(6);
  KIVO_B2B_ROUND(7);
  KIVO_B2B_ROUND(8);
  KIVO_B2B_ROUND(9);
  KIVO_B2B_ROUND(10);
  KIVO_B2B_ROUND(11);
  // Both halves of the working state are folded into the old one, so each block's result depends
  // on all blocks before it.
  h[0] ^= v0 ^ v8;
  h[1] ^= v1 ^ v9;
  h[2] ^= v2 ^ v10;
  h[3] ^= v3 ^ v11;
  h[4] ^= v4 ^ v12;
  h[5] ^= v5 ^ v13;
  h[6] ^= v6 ^ v14;
  h[7] ^= v7 ^ v15;
}

#undef KIVO_B2B_ROUND
#undef KIVO_B2B_G

}  // namespace

Blake2bDigest blake2b_512(ByteView data) {
  std::uint64_t h[8];
  for (int i = 0; i < 8; ++i) h[i] = kSha512InitialHash[i];
  // Parameter block: digest length 64, key length 0, fanout 1, depth 1.
  h[0] ^= 0x01010040;

  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  std::uint64_t count = 0;
  // Every block but the last goes without the final flag, so a full last block is kept back.
  while (left > kBlock) {
    // Raised before the call, because the count must include the block being compressed. A
    // 128-byte message skips this loop and is hashed as one final block; 129 bytes take one pass
    // here and leave 1 byte for the end.
    count += kBlock;
    compress(h, p, count, false);
    p += kBlock;
    left -= kBlock;
  }
  // Zeroed first, so a short tail is padded. An empty message still goes through one all-zero
  // final block with count 0.
  std::uint8_t last[kBlock] = {};
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (left > 0) std::memcpy(last, p, left);
  // Adds only the real bytes of the tail, so messages that differ just in trailing zeros get
  // different digests.
  count += left;
  compress(h, last, count, true);

  Blake2bDigest digest;
  for (int i = 0; i < 8; ++i) {
    // Lowest byte first, the mirror of load_le64, so the digest is the same on every host.
    for (int j = 0; j < 8; ++j) digest[8 * i + j] = static_cast<std::uint8_t>(h[i] >> (8 * j));
  }
  return digest;
}

}  // namespace kivo::minisign_verify
