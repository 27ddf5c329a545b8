// Strict Base64: what is accepted, what is refused, and round trips through OpenSSL's encoder.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crypto_peer.hpp"
#include "updater/base64.hpp"

namespace kivo::minisign_verify {
namespace {

std::string decode_to_string(std::string_view text) {
  const auto decoded = base64_decode(text);
  if (!decoded) return "<error>";
  return std::string(decoded.value().begin(), decoded.value().end());
}

TEST(Base64, AcceptedTexts) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {" \t\r\n\f", ""},
      {"Zg==", "f"},
      {"Zh==", "f"},  // spare bits of the last data character are ignored
      {"Zm8=", "fo"},
      {"Zm9=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {" Zm9v\r\nYm Fy\t", "foobar"},  // white space inside and between groups
      {"Z\ng\n=\n=\n", "f"},
      {"Zm9vYg==", "foob"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_to_string(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(Base64, RefusedTexts) {
  const std::string_view cases[] = {
      "Zg=",          // length not a multiple of four
      "Zg",           //
      "Zm9vY",        //
      "====",         // padding only
      "=",            //
      "Z===",         // three padding characters
      "Zg==Zm9v",     // padding before the last group
      "Zm8=Zm9v",     //
      "Zg=v",         // "=" in the third place needs "=" in the fourth
      "=Zm9",         // "=" in the first place
      "Z=g=",         // "=" in the second place
      "Zm9-",         // URL-safe alphabet
      "Zm9_",         //
      "Zm9v\vYmFy",   // vertical tab is not white space
      "Zm9v\xc2\xa0", // nor is a non-breaking space
      std::string_view("Zm\0v", 4),
  };
  for (const auto text : cases) {
    const auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded.ok()) << "text: " << test::to_hex(as_bytes(text));
    EXPECT_EQ(decoded.error(), VerifyError::InvalidBase64);
  }
}

TEST(Base64, RoundTripsOpensslEncodingOfRandomBytes) {
  std::mt19937_64 rng(3);
  for (std::size_t n = 0; n < 300; ++n) {
    const auto data = test::random_bytes(rng, n);
    const auto decoded = base64_decode(test::openssl_base64(data));
    ASSERT_TRUE(decoded.ok()) << n;
    EXPECT_EQ(decoded.value(), data) << n;
  }
}

}  // namespace
}  // namespace kivo::minisign_verify
