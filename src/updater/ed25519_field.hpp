#pragma once
// Arithmetic in the field of p = 2^255 - 19 for the Ed25519 verifier. Sixteen signed 64-bit limbs of
// 16 bits each, least significant first; limbs may go negative or past 16 bits between operations,
// and only the packed form is canonical. Verification handles public data only, so nothing here
// tries to run in constant time.
#include <array>
#include <cstdint>

namespace kivo::minisign_verify {

struct FieldElement {
  std::array<std::int64_t, 16> limb{};
};

using FieldBytes = std::array<std::uint8_t, 32>;

FieldElement fe_from_small(std::int64_t value);
// Limb-wise, without carries.
FieldElement fe_add(const FieldElement& a, const FieldElement& b);
FieldElement fe_sub(const FieldElement& a, const FieldElement& b);
FieldElement fe_neg(const FieldElement& a);
FieldElement fe_mul(const FieldElement& a, const FieldElement& b);
inline FieldElement fe_square(const FieldElement& a) { return fe_mul(a, a); }

// Canonical little-endian encoding, a number below p.
FieldBytes fe_pack(const FieldElement& a);
// Reads 255 bits; bit 255 is ignored and values from p upward stand for value - p.
FieldElement fe_unpack(const FieldBytes& bytes);
bool fe_equal(const FieldElement& a, const FieldElement& b);
bool fe_is_zero(const FieldElement& a);
// The lowest bit of the canonical encoding ("negative" in RFC 8032 terms).
int fe_parity(const FieldElement& a);

// a^((p-5)/8), the exponent of the square-root candidate.
FieldElement fe_pow_p58(const FieldElement& a);
// a^(p-2), the inverse of a non-zero a.
FieldElement fe_invert(const FieldElement& a);
// a^((p-1)/4); for a = 2 this is a square root of -1.
FieldElement fe_pow_p14(const FieldElement& a);

}  // namespace kivo::minisign_verify
