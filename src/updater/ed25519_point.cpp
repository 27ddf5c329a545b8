/*
 * Does the curve arithmetic behind signature checking: decoding, adding, multiplying by a scalar
 * and encoding. Additions and decoding read the shared constants from curve_constants, which
 * builds them on first use with the same decoding routine that later handles keys. Results stay
 * projective through a whole multiplication, and pt_encode performs the one costly inversion at
 * the end.
 */
#include "updater/ed25519_point.hpp"

namespace kivo::minisign_verify {
namespace {

// Solves the curve equation for x: x^2 = u/v with u = y^2 - 1 and v = d y^2 + 1. Takes the
// constants as a parameter so that it can run while they are still being built.
std::optional<ExtendedPoint> decode_negated_with(const CurveConstants& k, const std::array<std::uint8_t, 32>& enc) {
  const int sign = enc[31] >> 7;
  const FieldElement y = fe_unpack(enc);
  const FieldElement one = fe_from_small(1);
  const FieldElement y2 = fe_square(y);
  const FieldElement u = fe_sub(y2, one);
  const FieldElement v = fe_add(fe_mul(k.d, y2), one);

  // x = u v^3 (u v^7)^((p-5)/8)
  const FieldElement v3 = fe_mul(fe_square(v), v);
  const FieldElement v7 = fe_mul(fe_square(v3), v);
  FieldElement x = fe_mul(fe_mul(u, v3), fe_pow_p58(fe_mul(u, v7)));

  // When u/v is a square, v x^2 is either u or -u. Multiplying x by a square root of -1 flips that
  // sign, so a second miss proves there is no root.
  if (!fe_equal(fe_mul(v, fe_square(x)), u)) {
    x = fe_mul(x, k.sqrt_m1);
    if (!fe_equal(fe_mul(v, fe_square(x)), u)) return std::nullopt;
  }
  // Zero is its own negative and has parity 0, so a sign bit of 1 cannot describe it.
  if (sign == 1 && fe_is_zero(x)) return std::nullopt;
  // The point itself has the parity of the sign bit; its negative the other one.
  if (fe_parity(x) == sign) x = fe_neg(x);
  return ExtendedPoint{x, y, one, fe_mul(x, y)};
}

// d and sqrt_m1 must be set before the base point is decoded. Calling pt_decode_negated or pt_add
// here would re-enter curve_constants during its own initialisation.
CurveConstants make_constants() {
  CurveConstants k;
  k.d = fe_mul(fe_from_small(-121665), fe_invert(fe_from_small(121666)));
  k.d2 = fe_add(k.d, k.d);
  k.sqrt_m1 = fe_pow_p14(fe_from_small(2));
  const FieldElement base_y = fe_mul(fe_from_small(4), fe_invert(fe_from_small(5)));
  // Decoding y = 4/5 with sign 0 yields the point with odd x, the negative of the base point.
  k.base = pt_negate(*decode_negated_with(k, fe_pack(base_y)));
  return k;
}

}  // namespace

const CurveConstants& curve_constants() {
  static const CurveConstants constants = make_constants();
  return constants;
}

ExtendedPoint pt_neutral() {
  return {fe_from_small(0), fe_from_small(1), fe_from_small(1), fe_from_small(0)};
}

// The same formulas hold for equal points and for the neutral one, which is why pt_scalar_mul
// needs no separate doubling and can start from pt_neutral.
ExtendedPoint pt_add(const ExtendedPoint& p, const ExtendedPoint& q) {
  const CurveConstants& k = curve_constants();
  const FieldElement a = fe_mul(fe_sub(p.y, p.x), fe_sub(q.y, q.x));
  const FieldElement b = fe_mul(fe_add(p.y, p.x), fe_add(q.y, q.x));
  const FieldElement c = fe_mul(fe_mul(p.t, k.d2), q.t);
  const FieldElement zz = fe_mul(p.z, q.z);
  const FieldElement d = fe_add(zz, zz);
  const FieldElement e = fe_sub(b, a);
  const FieldElement f = fe_sub(d, c);
  const FieldElement g = fe_add(d, c);
  const FieldElement h = fe_add(b, a);
  return {fe_mul(e, f), fe_mul(h, g), fe_mul(g, f), fe_mul(e, h)};
}

ExtendedPoint pt_negate(const ExtendedPoint& p) { return {fe_neg(p.x), p.y, p.z, fe_neg(p.t)}; }

// base holds 2^bit times p at the start of each round; scalar 5 has bits 0 and 2 set, so p and 4p
// are added.
ExtendedPoint pt_scalar_mul(const ExtendedPoint& p, const std::array<std::uint8_t, 32>& scalar) {
  ExtendedPoint acc = pt_neutral();
  ExtendedPoint base = p;
  for (int bit = 0; bit < 256; ++bit) {
    if ((scalar[bit / 8] >> (bit % 8)) & 1) acc = pt_add(acc, base);
    base = pt_add(base, base);
  }
  return acc;
}

std::array<std::uint8_t, 32> pt_encode(const ExtendedPoint& p) {
  const FieldElement z_inv = fe_invert(p.z);
  const FieldElement x = fe_mul(p.x, z_inv);
  const FieldElement y = fe_mul(p.y, z_inv);
  std::array<std::uint8_t, 32> out = fe_pack(y);
  // y is below 2^255, so the top bit is still clear and can take the parity.
  out[31] |= static_cast<std::uint8_t>(fe_parity(x) << 7);
  return out;
}

std::optional<ExtendedPoint> pt_decode_negated(const std::array<std::uint8_t, 32>& encoding) {
  return decode_negated_with(curve_constants(), encoding);
}

}  // namespace kivo::minisign_verify
