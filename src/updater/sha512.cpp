/*
 * Computes the SHA-512 digest of a list of byte slices, read as one continuous message. The state
 * starts from the shared initial hash, the block feeder joins slices across 128-byte block borders
 * and adds the padding, and its callback folds each run of blocks into the state. Slice order is
 * part of the message, and the state carries over from one callback to the next, so blocks cannot
 * be reordered or run in parallel.
 */
#include "updater/sha512.hpp"

#include <bit>

#include "updater/sha_blocks.hpp"

namespace kivo::minisign_verify {

const std::array<std::uint64_t, 8> kSha512InitialHash = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

namespace {

// One constant per round, indexed by i + j, so the 80 entries must match the loop bound in
// compress.
constexpr std::uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Each step moves the earlier bytes up by eight bits, so p[0] ends in the top byte whatever the
// host byte order.
inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// The big sigmas work on the variables a and e of a round, the small ones on schedule words. The
// rotation counts differ from those of SHA-256 and cannot be shared with it.
inline std::uint64_t big_sigma0(std::uint64_t x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
inline std::uint64_t big_sigma1(std::uint64_t x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
inline std::uint64_t small_sigma0(std::uint64_t x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
inline std::uint64_t small_sigma1(std::uint64_t x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }

// One round over a 16-word window of the schedule, extended as the rounds go; the callers rotate
// the roles of the eight working variables instead of moving them.
#define KIVO_SHA512_ROUND(a, b, c, d, e, f, g, h, j)                                                \
  do {                                                                                              \
    if (i > 0) {                                                                                    \
      w[j] += small_sigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + small_sigma0(w[(j + 1) & 15]);     \
    }                                                                                               \
    const std::uint64_t t1 = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + kRound[i + j] + w[j];       \
    const std::uint64_t t2 = big_sigma0(a) + ((a & b) | (c & (a | b)));                             \
    d += t1;                                                                                        \
    h = t1 + t2;                                                                                    \
  } while (0)

// p must have blocks * 128 readable bytes; it needs no alignment, because the words are loaded
// bytewise.
void compress(std::uint64_t state[8], const std::uint8_t* p, std::size_t blocks) {
  for (; blocks > 0; --blocks, p += 128) {
    // A circular window: from round 16 on, each slot is overwritten by the word sixteen places
    // later, built from slots j, j + 1, j + 9 and j + 14 modulo 16. The order of the rounds
    // matters, as later words read slots already renewed.
    std::uint64_t w[16];
    for (int j = 0; j < 16; ++j) w[j] = load_be64(p + 8 * j);
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Five passes of sixteen rounds; only the first takes the words straight from the block.
    for (int i = 0; i < 80; i += 16) {
      // A round changes only its d and h, which the next call receives as e and a. After eight
      // calls the names are back in their first places, so sixteen calls leave them aligned for
      // the next pass.
      KIVO_SHA512_ROUND(a, b, c, d, e, f, g, h, 0);
      KIVO_SHA512_ROUND(h, a, b, c, d, e, f, g, 1);
      KIVO_SHA512_ROUND(g, h, a, b, c, d, e, f, 2);
      KIVO_SHA512_ROUND(f, g, h, a, b, c, d, e, 3);
      KIVO_SHA512_ROUND(e, f, g, h, a, b, c, d, 4);
      KIVO_SHA512_ROUND(d, e, f, g, h, a, b, c, 5);
      KIVO_SHA512_ROUND(c, d, e, f, g, h, a, b, 6);
      KIVO_SHA512_ROUND(b, c, d, e, f, g, h, a, 7);
      KIVO_SHA512_ROUND(a, b, c, d, e, f, g, h, 8);
      KIVO_SHA512_ROUND(h, a, b, c, d, e, f, g, 9);
      KIVO_SHA512_ROUND(g, h, a, b, c, d, e, f, 10);
      KIVO_SHA512_ROUND(f, g, h, a, b, c, d, e, 11);
      KIVO_SHA512_ROUND(e, f, g, h, a, b, c, d, 12);
      KIVO_SHA512_ROUND(d, e, f, g, h, a, b, c, 13);
      KIVO_SHA512_ROUND(c, d, e, f, g, h, a, b, 14);
      KIVO_SHA512_ROUND(b, c, d, e, f, g, h, a, 15);
    }
    // Feeds the block's starting state forward into the result; the unsigned sums wrap modulo
    // 2^64, as the algorithm requires.
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
  }
}

#undef KIVO_SHA512_ROUND

}  // namespace

// Where the message is split does not matter: slices "ab" and "c" give the same digest as "abc".
Sha512Digest sha512_chunks(std::span<const ByteView> slices) {
  std::uint64_t state[8];
  for (int i = 0; i < 8; ++i) state[i] = kSha512InitialHash[i];
  // The length field takes 16 bytes here, so 111 message bytes still fit one padded block (112 +
  // 16 = 128), while 112 need two.
  detail::sha_feed_and_pad<128, 16>(slices, [&](const std::uint8_t* blocks, std::size_t count) {
    compress(state, blocks, count);
  });
  Sha512Digest digest;
  for (int i = 0; i < 8; ++i) {
    // Big-endian output: state[1] fills digest[8] to digest[15], its top byte first. The two loops
    // write all 64 bytes, so digest needs no initial value.
    for (int j = 0; j < 8; ++j) digest[8 * i + j] = static_cast<std::uint8_t>(state[i] >> (56 - 8 * j));
  }
  return digest;
}

}  // namespace kivo::minisign_verify
