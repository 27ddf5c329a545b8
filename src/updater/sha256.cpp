/*
 * Computes the SHA-256 digest of one byte view. The eight state words start from fixed values, the
 * shared feeder cuts the data into 64-byte blocks and pads the end, and a callback folds each run
 * of blocks into that same state. Blocks must arrive in message order, because each one starts
 * from the state its predecessor left.
 */
#include "updater/sha256.hpp"

#include <bit>

#include "updater/sha_blocks.hpp"

namespace kivo::minisign_verify {
namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Assembled byte by byte, so neither host byte order nor the alignment of p matters: 01 02 03 04
// gives 0x01020304.
inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint32_t big_sigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
inline std::uint32_t big_sigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
// The small sigmas extend the schedule; their last term is a plain shift, not a rotation, so its
// low bits drop out.
inline std::uint32_t small_sigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t small_sigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// One round over a 16-word window of the schedule, extended as the rounds go; the callers rotate
// the roles of the eight working variables instead of moving them.
#define KIVO_SHA256_ROUND(a, b, c, d, e, f, g, h, j)                                               \
  do {                                                                                             \
    if (i > 0) {                                                                                   \
      w[j] += small_sigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + small_sigma0(w[(j + 1) & 15]);    \
    }                                                                                              \
    const std::uint32_t t1 = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + kRound[i + j] + w[j];      \
    const std::uint32_t t2 = big_sigma0(a) + ((a & b) | (c & (a | b)));                            \
    d += t1;                                                                                       \
    h = t1 + t2;                                                                                   \
  } while (0)

// p must have blocks * 64 readable bytes; with zero blocks the state stays as it is.
void compress(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    // Sixteen slots suffice, since schedule word t needs only words t-16, t-15, t-7 and t-2. For t
    // = 16 these are slots 0, 1, 9 and 14, and the result replaces slot 0.
    std::uint32_t w[16];
    for (int j = 0; j < 16; ++j) w[j] = load_be32(p + 4 * j);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // The macro reads i: at 0 it uses the loaded words as they are, later it extends w[j] first.
    // With i = 32 and j = 3 it runs round 35.
    for (int i = 0; i < 64; i += 16) {
      KIVO_SHA256_ROUND(a, b, c, d, e, f, g, h, 0);
      KIVO_SHA256_ROUND(h, a, b, c, d, e, f, g, 1);
      KIVO_SHA256_ROUND(g, h, a, b, c, d, e, f, 2);
      KIVO_SHA256_ROUND(f, g, h, a, b, c, d, e, 3);
      KIVO_SHA256_ROUND(e, f, g, h, a, b, c, d, 4);
      KIVO_SHA256_ROUND(d, e, f, g, h, a, b, c, 5);
      KIVO_SHA256_ROUND(c, d, e, f, g, h, a, b, 6);
      KIVO_SHA256_ROUND(b, c, d, e, f, g, h, a, 7);
      KIVO_SHA256_ROUND(a, b, c, d, e, f, g, h, 8);
      KIVO_SHA256_ROUND(h, a, b, c, d, e, f, g, 9);
      KIVO_SHA256_ROUND(g, h, a, b, c, d, e, f, 10);
      KIVO_SHA256_ROUND(f, g, h, a, b, c, d, e, 11);
      KIVO_SHA256_ROUND(e, f, g, h, a, b, c, d, 12);
      KIVO_SHA256_ROUND(d, e, f, g, h, a, b, c, 13);
      KIVO_SHA256_ROUND(c, d, e, f, g, h, a, b, 14);
      KIVO_SHA256_ROUND(b, c, d, e, f, g, h, a, 15);
    }
    // The state from before the block is added back, with sums wrapping modulo 2^32 as the
    // algorithm requires.
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
  }
}

#undef KIVO_SHA256_ROUND

}  // namespace

Sha256Digest sha256(ByteView data) {
  std::uint32_t state[8];
  for (int i = 0; i < 8; ++i) state[i] = kInitial[i];
  const ByteView slices[1] = {data};
  // An 8-byte length field: a 55-byte message still pads to one block (56 + 8 = 64), a 56-byte one
  // needs two.
  detail::sha_feed_and_pad<64, 8>(slices, [&](const std::uint8_t* blocks, std::size_t count) {
    compress(state, blocks, count);
  });
  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) {
    // Most significant byte first: state[1] fills digest[4] to digest[7], with shifts of 24, 16, 8
    // and 0.
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
  }
  return digest;
}

}  // namespace kivo::minisign_verify
