#include "updater/ed25519_field.hpp"

#include <initializer_list>

namespace kivo::minisign_verify {
namespace {

// Keeps the low 16 bits of every limb and pushes the rest up; what leaves the top limb wraps to
// limb 0 times 38, since 2^256 = 38 (mod p).
void carry_pass(FieldElement& a) {
  for (int i = 0; i < 16; ++i) {
    const std::int64_t carry = a.limb[i] >> 16;
    a.limb[i] -= carry * 65536;
    if (i < 15) {
      a.limb[i + 1] += carry;
    } else {
      a.limb[0] += 38 * carry;
    }
  }
}

// Square-and-multiply over an exponent whose bits are all ones from top_bit down to 0 except the
// listed ones.
FieldElement pow_chain(const FieldElement& a, int top_bit, std::initializer_list<int> zero_bits) {
  FieldElement c = a;
  for (int i = top_bit - 1; i >= 0; --i) {
    c = fe_square(c);
    bool zero = false;
    for (const int z : zero_bits) zero = zero || z == i;
    if (!zero) c = fe_mul(c, a);
  }
  return c;
}

}  // namespace

FieldElement fe_from_small(std::int64_t value) {
  FieldElement r;
  r.limb[0] = value;
  carry_pass(r);
  return r;
}

FieldElement fe_add(const FieldElement& a, const FieldElement& b) {
  FieldElement r;
  for (int i = 0; i < 16; ++i) r.limb[i] = a.limb[i] + b.limb[i];
  return r;
}

FieldElement fe_sub(const FieldElement& a, const FieldElement& b) {
  FieldElement r;
  for (int i = 0; i < 16; ++i) r.limb[i] = a.limb[i] - b.limb[i];
  return r;
}

FieldElement fe_neg(const FieldElement& a) {
  FieldElement r;
  for (int i = 0; i < 16; ++i) r.limb[i] = -a.limb[i];
  return r;
}

FieldElement fe_mul(const FieldElement& a, const FieldElement& b) {
  std::int64_t acc[31] = {};
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) acc[i + j] += a.limb[i] * b.limb[j];
  }
  for (int i = 0; i < 15; ++i) acc[i] += 38 * acc[i + 16];
  FieldElement r;
  for (int i = 0; i < 16; ++i) r.limb[i] = acc[i];
  carry_pass(r);
  carry_pass(r);
  return r;
}

FieldBytes fe_pack(const FieldElement& a) {
  FieldElement t = a;
  carry_pass(t);
  carry_pass(t);
  carry_pass(t);
  // Two trial subtractions of p bring any value below 2^256 under p.
  for (int round = 0; round < 2; ++round) {
    FieldElement m;
    m.limb[0] = t.limb[0] - 0xffed;
    for (int i = 1; i < 15; ++i) {
      m.limb[i] = t.limb[i] - 0xffff - ((m.limb[i - 1] >> 16) & 1);
      m.limb[i - 1] &= 0xffff;
    }
    m.limb[15] = t.limb[15] - 0x7fff - ((m.limb[14] >> 16) & 1);
    const bool borrow = ((m.limb[15] >> 16) & 1) != 0;
    m.limb[14] &= 0xffff;
    if (!borrow) t = m;
  }
  FieldBytes out;
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(t.limb[i] & 0xff);
    out[2 * i + 1] = static_cast<std::uint8_t>((t.limb[i] >> 8) & 0xff);
  }
  return out;
}

FieldElement fe_unpack(const FieldBytes& bytes) {
  FieldElement r;
  for (int i = 0; i < 16; ++i) r.limb[i] = bytes[2 * i] | (std::int64_t{bytes[2 * i + 1]} << 8);
  r.limb[15] &= 0x7fff;
  return r;
}

bool fe_equal(const FieldElement& a, const FieldElement& b) { return fe_pack(a) == fe_pack(b); }

bool fe_is_zero(const FieldElement& a) { return fe_pack(a) == FieldBytes{}; }

int fe_parity(const FieldElement& a) { return fe_pack(a)[0] & 1; }

// (p-5)/8 = 2^252 - 3: ones in bits 251..0 except bit 1.
FieldElement fe_pow_p58(const FieldElement& a) { return pow_chain(a, 251, {1}); }

// p-2 = 2^255 - 21: ones in bits 254..0 except bits 4 and 2.
FieldElement fe_invert(const FieldElement& a) { return pow_chain(a, 254, {2, 4}); }

// (p-1)/4 = 2^253 - 5: ones in bits 252..0 except bit 2.
FieldElement fe_pow_p14(const FieldElement& a) { return pow_chain(a, 252, {2}); }

}  // namespace kivo::minisign_verify
