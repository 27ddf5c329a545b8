// Ed25519 verification: RFC 8032 vectors, the scalar and point checks, and the field and point
// arithmetic against OpenSSL's big numbers and libsodium's curve code.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <random>

#include "crypto_peer.hpp"
#include "updater/ed25519.hpp"
#include "updater/ed25519_point.hpp"

namespace kivo::minisign_verify {
namespace {

using Key = std::array<std::uint8_t, 32>;
using Sig = std::array<std::uint8_t, 64>;

struct RfcVector {
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
constexpr RfcVector kRfcVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

Verdict verify(const Key& key, ByteView message, const Sig& sig) { return verify_ed25519(key, message, sig); }

std::string outcome(const Verdict& v) { return v ? std::string("ok") : std::string(error_name(v.error())); }

TEST(Ed25519, RfcVectorsVerifyAndAnyChangedByteFails) {
  for (const auto& vector : kRfcVectors) {
    const Key key = test::to_array<32>(test::from_hex(vector.public_key));
    const Sig sig = test::to_array<64>(test::from_hex(vector.signature));
    const auto message = test::from_hex(vector.message);
    SCOPED_TRACE(vector.public_key);
    EXPECT_EQ(outcome(verify(key, message, sig)), "ok");

    for (std::size_t i = 0; i < sig.size(); ++i) {
      Sig changed = sig;
      changed[i] ^= 0x01;
      const Verdict v = verify(key, message, changed);
      ASSERT_FALSE(v) << "signature byte " << i;
      if (i < 32) {
        EXPECT_EQ(v.error(), VerifyError::SignatureMismatch) << "R byte " << i;
      } else {
        EXPECT_TRUE(v.error() == VerifyError::SignatureMismatch || v.error() == VerifyError::NonCanonicalScalar);
      }
    }
    auto longer = message;
    longer.push_back(0);
    EXPECT_EQ(outcome(verify(key, longer, sig)), "SignatureMismatch");
    if (!message.empty()) {
      auto changed = message;
      changed.back() ^= 0x80;
      EXPECT_EQ(outcome(verify(key, changed, sig)), "SignatureMismatch");
    }
  }
}

Sig with_s(const Sig& sig, const std::array<std::uint8_t, 32>& s) {
  Sig out = sig;
  std::copy(s.begin(), s.end(), out.begin() + 32);
  return out;
}

// Adds a small number to a little-endian 32-byte value.
std::array<std::uint8_t, 32> add_small(std::array<std::uint8_t, 32> v, int delta) {
  int carry = delta;
  for (auto& b : v) {
    const int sum = b + carry;
    b = static_cast<std::uint8_t>(sum & 0xff);
    carry = sum >> 8;  // arithmetic: -1 borrows
  }
  return v;
}

TEST(Ed25519, ScalarMustBeBelowTheGroupOrder) {
  const auto& vector = kRfcVectors[0];
  const Key key = test::to_array<32>(test::from_hex(vector.public_key));
  const Sig sig = test::to_array<64>(test::from_hex(vector.signature));

  EXPECT_EQ(outcome(verify(key, {}, with_s(sig, kGroupOrder))), "NonCanonicalScalar");
  // L - 1 passes the scalar test and is judged by the curve equation.
  EXPECT_EQ(outcome(verify(key, {}, with_s(sig, add_small(kGroupOrder, -1)))), "SignatureMismatch");

  // S + L names the same point; accepting it would make signatures malleable.
  std::array<std::uint8_t, 32> s_plus_l{};
  int carry = 0;
  for (int i = 0; i < 32; ++i) {
    const int sum = sig[32 + i] + kGroupOrder[i] + carry;
    s_plus_l[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  EXPECT_EQ(outcome(verify(key, {}, with_s(sig, s_plus_l))), "NonCanonicalScalar");
  // The scalar test comes before the key is decoded.
  Key bad_key{};
  bad_key[0] = 2;
  EXPECT_EQ(outcome(verify(bad_key, {}, with_s(sig, kGroupOrder))), "NonCanonicalScalar");
}

// Field arithmetic and the decoding rule checked with OpenSSL big numbers modulo p.
class FieldReference : public ::testing::Test {
 protected:
  using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
  static BnPtr bn() { return BnPtr(BN_new(), BN_free); }
  BnPtr from_le(ByteView bytes) const { return BnPtr(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free); }
  std::array<std::uint8_t, 32> to_le(const BIGNUM* v) const {
    std::array<std::uint8_t, 32> out{};
    BN_bn2lebinpad(v, out.data(), 32);
    return out;
  }
  BnPtr mod(const BIGNUM* v) const {
    auto r = bn();
    BN_nnmod(r.get(), v, p_.get(), ctx_.get());
    return r;
  }

  void SetUp() override {
    BN_set_word(p_.get(), 1);
    BN_lshift(p_.get(), p_.get(), 255);
    BN_sub_word(p_.get(), 19);
  }

  BnPtr p_ = bn();
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx_{BN_CTX_new(), BN_CTX_free};
};

TEST_F(FieldReference, MultiplyAndPackMatchBigNumbers) {
  std::mt19937_64 rng(4);
  // Edge values: 0, 1, p - 1, p, p + 1, 2^255 - 1, and values just below 2^255 - 19.
  std::vector<std::array<std::uint8_t, 32>> values;
  auto p_bytes = to_le(p_.get());
  values.push_back({});
  values.push_back(add_small({}, 1));
  values.push_back(add_small(p_bytes, -1));
  values.push_back(p_bytes);
  values.push_back(add_small(p_bytes, 1));
  values.push_back(add_small(p_bytes, 18));
  values.push_back(add_small(p_bytes, -2));
  for (int i = 0; i < 60; ++i) {
    auto v = test::to_array<32>(test::random_bytes(rng, 32));
    v[31] &= 0x7f;
    values.push_back(v);
  }
  for (const auto& a_bytes : values) {
    const FieldElement a = fe_unpack(a_bytes);
    EXPECT_EQ(test::to_hex(fe_pack(a)), test::to_hex(to_le(mod(from_le(a_bytes).get()).get())));
    for (std::size_t j = 0; j < values.size(); j += 7) {
      const auto& b_bytes = values[j];
      const FieldElement b = fe_unpack(b_bytes);
      auto product = bn();
      BN_mod_mul(product.get(), from_le(a_bytes).get(), from_le(b_bytes).get(), p_.get(), ctx_.get());
      EXPECT_EQ(test::to_hex(fe_pack(fe_mul(a, b))), test::to_hex(to_le(product.get())));
      // Unreduced sums and differences as inputs, as the point formulas feed them.
      auto sum = bn(), diff = bn(), expect = bn();
      BN_mod_add(sum.get(), from_le(a_bytes).get(), from_le(b_bytes).get(), p_.get(), ctx_.get());
      BN_mod_sub(diff.get(), from_le(a_bytes).get(), from_le(b_bytes).get(), p_.get(), ctx_.get());
      BN_mod_mul(expect.get(), sum.get(), diff.get(), p_.get(), ctx_.get());
      EXPECT_EQ(test::to_hex(fe_pack(fe_mul(fe_add(a, b), fe_sub(a, b)))), test::to_hex(to_le(expect.get())));
    }
    if (!fe_is_zero(a)) {
      EXPECT_EQ(test::to_hex(fe_pack(fe_mul(a, fe_invert(a)))), test::to_hex(fe_pack(fe_from_small(1))));
    }
  }
}

// A key decodes exactly when u/v is a square (or u is 0) for u = y^2 - 1, v = d*y^2 + 1, with y
// taken modulo p, and x = 0 only with a clear sign bit.
TEST_F(FieldReference, KeyDecodingAcceptsExactlyTheCurvePoints) {
  auto d = bn(), inv = bn(), num = bn();
  BN_set_word(inv.get(), 121666);
  BN_mod_inverse(inv.get(), inv.get(), p_.get(), ctx_.get());
  BN_set_word(num.get(), 121665);
  BN_sub(num.get(), p_.get(), num.get());
  BN_mod_mul(d.get(), num.get(), inv.get(), p_.get(), ctx_.get());
  auto half = bn();  // (p - 1) / 2
  BN_sub_word(BN_copy(half.get(), p_.get()), 1);
  BN_rshift1(half.get(), half.get());

  std::vector<std::array<std::uint8_t, 32>> encodings;
  for (int y = 0; y < 40; ++y) encodings.push_back(add_small({}, y));
  for (int k = 0; k < 19; ++k) encodings.push_back(add_small(to_le(p_.get()), k));  // y from p to 2^255 - 1
  std::mt19937_64 rng(5);
  for (int i = 0; i < 40; ++i) {
    auto v = test::to_array<32>(test::random_bytes(rng, 32));
    v[31] &= 0x7f;
    encodings.push_back(v);
  }

  const Sig zero_s_sig{};
  int accepted = 0, refused = 0;
  for (const auto& y_bytes : encodings) {
    auto y = mod(from_le(y_bytes).get());
    auto y2 = bn(), u = bn(), v = bn(), ratio = bn(), legendre = bn();
    BN_mod_sqr(y2.get(), y.get(), p_.get(), ctx_.get());
    BN_mod_sub(u.get(), y2.get(), BN_value_one(), p_.get(), ctx_.get());
    BN_mod_mul(v.get(), d.get(), y2.get(), p_.get(), ctx_.get());
    BN_mod_add(v.get(), v.get(), BN_value_one(), p_.get(), ctx_.get());
    BN_mod_inverse(ratio.get(), v.get(), p_.get(), ctx_.get());
    BN_mod_mul(ratio.get(), ratio.get(), u.get(), p_.get(), ctx_.get());
    BN_mod_exp(legendre.get(), ratio.get(), half.get(), p_.get(), ctx_.get());
    const bool x_is_zero = BN_is_zero(u.get());
    const bool square = x_is_zero || BN_is_one(legendre.get());

    for (const int sign : {0, 1}) {
      Key key = y_bytes;
      key[31] |= static_cast<std::uint8_t>(sign << 7);
      const bool expect_valid = square && !(x_is_zero && sign == 1);
      const Verdict result = verify(key, as_bytes("m"), zero_s_sig);
      const bool decoded = result || result.error() != VerifyError::InvalidPoint;
      EXPECT_EQ(decoded, expect_valid) << test::to_hex(key);
      (expect_valid ? accepted : refused)++;
    }
  }
  // The table must exercise both outcomes.
  EXPECT_GT(accepted, 20);
  EXPECT_GT(refused, 20);
}

TEST(Ed25519, CurveConstantsMatchRfc8032) {
  const CurveConstants& k = curve_constants();
  EXPECT_EQ(test::to_hex(pt_encode(k.base)), "5866666666666666666666666666666666666666666666666666666666666666");
  EXPECT_EQ(test::to_hex(fe_pack(fe_square(k.sqrt_m1))), test::to_hex(fe_pack(fe_from_small(-1))));
  EXPECT_EQ(test::to_hex(fe_pack(k.d)), "a3785913ca4deb75abd841414d0a700098e879777940c78c73fe6f2bee6c0352");
}

// [n]B by our double-and-add against libsodium, which also checks the unified addition.
TEST(Ed25519, ScalarMultiplesOfTheBaseMatchLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937_64 rng(6);
  for (int i = 0; i < 20; ++i) {
    const auto wide = test::random_bytes(rng, 64);
    std::array<std::uint8_t, 32> n;
    crypto_core_ed25519_scalar_reduce(n.data(), wide.data());
    std::array<std::uint8_t, 32> expected;
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(expected.data(), n.data()), 0);
    EXPECT_EQ(test::to_hex(pt_encode(pt_scalar_mul(curve_constants().base, n))), test::to_hex(expected));
    EXPECT_EQ(test::to_hex(reduce_mod_order(test::to_array<64>(wide))), test::to_hex(n));
  }
}

Key neutral_encoding() { return add_small({}, 1); }

// With the neutral element as key the equation is [S]B = R, so a signature is easy to forge; the
// decoding still accepts such keys, as plain Ed25519 does.
TEST(Ed25519, SmallOrderAndNonCanonicalEncodings) {
  ASSERT_GE(sodium_init(), 0);
  std::array<std::uint8_t, 32> s{};
  s[0] = 7;
  std::array<std::uint8_t, 32> r{};
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(r.data(), s.data()), 0);
  Sig forged{};
  std::copy(r.begin(), r.end(), forged.begin());
  std::copy(s.begin(), s.end(), forged.begin() + 32);

  const Key neutral = neutral_encoding();
  EXPECT_EQ(outcome(verify(neutral, as_bytes("anything"), forged)), "ok");
  // y = p + 1 is read as y = 1: the same key.
  Key neutral_above_p{};
  neutral_above_p.fill(0xff);
  neutral_above_p[0] = 0xee;
  neutral_above_p[31] = 0x7f;
  EXPECT_EQ(outcome(verify(neutral_above_p, as_bytes("anything"), forged)), "ok");
  // y = 1 with the sign bit set would need x = 0 to be negative.
  Key neutral_signed = neutral;
  neutral_signed[31] |= 0x80;
  EXPECT_EQ(outcome(verify(neutral_signed, as_bytes("anything"), forged)), "InvalidPoint");

  // S = 0 against the neutral key computes the neutral point: R must be its canonical encoding.
  Sig neutral_r{};
  std::copy(neutral.begin(), neutral.end(), neutral_r.begin());
  EXPECT_EQ(outcome(verify(neutral, {}, neutral_r)), "ok");
  Sig non_canonical_r{};
  std::copy(neutral_above_p.begin(), neutral_above_p.end(), non_canonical_r.begin());
  EXPECT_EQ(outcome(verify(neutral, {}, non_canonical_r)), "SignatureMismatch");
}

TEST(Ed25519, SignatureOfAnotherKeyFails) {
  std::mt19937_64 rng(7);
  const auto alice = test::OpensslSigner::random(rng);
  const auto bob = test::OpensslSigner::random(rng);
  const auto message = as_bytes("release 2.1.8");
  EXPECT_EQ(outcome(verify(alice.public_key(), message, alice.sign(message))), "ok");
  EXPECT_EQ(outcome(verify(bob.public_key(), message, alice.sign(message))), "SignatureMismatch");
}

}  // namespace
}  // namespace kivo::minisign_verify
