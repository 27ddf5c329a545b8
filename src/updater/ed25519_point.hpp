#pragma once
// Points of the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 in extended coordinates
// (x = X/Z, y = Y/Z, x*y = T/Z), with the unified addition that also doubles.
#include <array>
#include <cstdint>
#include <optional>

#include "updater/ed25519_field.hpp"

namespace kivo::minisign_verify {

struct ExtendedPoint {
  FieldElement x, y, z, t;
};

struct CurveConstants {
  FieldElement d;        // -121665/121666
  FieldElement d2;       // 2*d
  FieldElement sqrt_m1;  // 2^((p-1)/4), a square root of -1
  ExtendedPoint base;    // y = 4/5, x even
};

// Built once, on first use.
const CurveConstants& curve_constants();

ExtendedPoint pt_neutral();
ExtendedPoint pt_add(const ExtendedPoint& p, const ExtendedPoint& q);
ExtendedPoint pt_negate(const ExtendedPoint& p);
// Double-and-add over the 256 bits of a little-endian scalar, from bit 0 upward.
ExtendedPoint pt_scalar_mul(const ExtendedPoint& p, const std::array<std::uint8_t, 32>& scalar);
// RFC 8032 encoding: y with the parity of x in bit 255.
std::array<std::uint8_t, 32> pt_encode(const ExtendedPoint& p);
// Decodes a 32-byte encoding and returns the point's negative, which is what verification needs;
// empty when the bytes name no curve point. y is not compared with p, and points of small order
// are accepted.
std::optional<ExtendedPoint> pt_decode_negated(const std::array<std::uint8_t, 32>& encoding);

}  // namespace kivo::minisign_verify
