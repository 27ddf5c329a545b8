/*
 * Checks an Ed25519 signature by recomputing the point that R should be and comparing its encoding
 * with the first half of the signature. verify_ed25519 passes three gates in turn: the range of
 * the scalar, the decoding of the key and the final comparison. The hash of R, key and message
 * becomes the scalar k through reduce_mod_order, and because the key is decoded already negated,
 * an addition does the work of a subtraction.
 */
#include "updater/ed25519.hpp"

#include <algorithm>

#include "updater/ed25519_point.hpp"
#include "updater/sha512.hpp"

namespace kivo::minisign_verify {

const std::array<std::uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

namespace {

// S < L, compared from the most significant byte; S = L is refused like any larger value.
bool scalar_is_canonical(std::span<const std::uint8_t, 32> s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] < kGroupOrder[i]) return true;
    if (s[i] > kGroupOrder[i]) return false;
  }
  return false;
}

}  // namespace

std::array<std::uint8_t, 32> reduce_mod_order(const std::array<std::uint8_t, 64>& wide) {
  // Shift the bits in from the most significant one, subtracting L whenever it fits; the
  // accumulator stays below L, so one spare byte holds every doubling.
  std::array<std::uint8_t, 33> acc{};
  for (int bit = 511; bit >= 0; --bit) {
    unsigned carry = (wide[bit / 8] >> (bit % 8)) & 1;
    for (auto& byte : acc) {
      const unsigned doubled = (unsigned{byte} << 1) | carry;
      byte = static_cast<std::uint8_t>(doubled);
      carry = doubled >> 8;
    }
    std::array<std::uint8_t, 33> diff;
    int borrow = 0;
    for (int i = 0; i < 33; ++i) {
      const int l = i < 32 ? kGroupOrder[i] : 0;
      const int d = acc[i] - l - borrow;
      // d lies between -256 and 255, so adding 256 once brings it back into a byte: 0x00 - 0xed is
      // -237, stored as 19 with a borrow from the next byte.
      borrow = d < 0 ? 1 : 0;
      diff[i] = static_cast<std::uint8_t>(d + 256 * borrow);
    }
    // A borrow left at the end means acc was still below L, so the difference is dropped.
    if (borrow == 0) acc = diff;
  }
  std::array<std::uint8_t, 32> out;
  std::copy_n(acc.begin(), 32, out.begin());
  return out;
}

Verdict verify_ed25519(std::span<const std::uint8_t, 32> public_key, ByteView message,
                       std::span<const std::uint8_t, 64> signature) {
  const auto r = signature.first<32>();
  const auto s = signature.last<32>();
  if (!scalar_is_canonical(s)) return fail(VerifyError::NonCanonicalScalar);

  std::array<std::uint8_t, 32> key_bytes;
  std::copy(public_key.begin(), public_key.end(), key_bytes.begin());
  const std::optional<ExtendedPoint> negated_key = pt_decode_negated(key_bytes);
  if (!negated_key) return fail(VerifyError::InvalidPoint);

  // The hash takes R and the key as the bytes received, in this order; another order or a
  // re-encoded key would give a different k.
  const std::array<std::uint8_t, 32> k = reduce_mod_order(sha512_chunks({r, public_key, message}));
  std::array<std::uint8_t, 32> s_bytes;
  std::copy(s.begin(), s.end(), s_bytes.begin());

  const ExtendedPoint sb = pt_scalar_mul(curve_constants().base, s_bytes);
  const ExtendedPoint ka = pt_scalar_mul(*negated_key, k);
  const std::array<std::uint8_t, 32> computed = pt_encode(pt_add(sb, ka));
  // R is never decoded: the computed encoding has y below p, so an R written any other way cannot
  // match.
  if (!std::equal(computed.begin(), computed.end(), r.begin())) return fail(VerifyError::SignatureMismatch);
  return verified();
}

}  // namespace kivo::minisign_verify
