// HMAC-SHA-256 against the published test vectors of RFC 4231: short keys, a key of the block's
// size and keys longer than a block (hashed first).
#include <gtest/gtest.h>

#include <string>

#include "support/hmac_sha256.hpp"

namespace kivo::support {
namespace {

// Writes each byte as two lowercase digits, high half first, to match the spelling of the expected
// values: 0xb0 gives "b0" and 0x0b gives "0b", with its leading zero kept.
std::string hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(HmacSha256, PublishedVectors) {
  struct Case {
    std::string key;
    std::string message;
    const char* mac;
  };
  // The two literals join into one message longer than SHA-256's 64-byte block, so both the key
  // and the data of the last case span more than one block.
  const std::string long_message =
      "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
      "hashed before being used by the HMAC algorithm.";
  // Keys of 4 and 20 bytes are zero-padded to the 64-byte block, while those of 131 bytes are
  // first reduced to a 32-byte digest. Both routes are needed to cover the key handling.
  for (const Case& c : {
           Case{std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
           Case{"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
           Case{std::string(20, '\xaa'), std::string(50, '\xdd'),
                "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
           Case{std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
                "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
           Case{std::string(131, '\xaa'), long_message, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
       }) {
    EXPECT_EQ(hex(hmac_sha256(as_bytes(c.key), as_bytes(c.message))), c.mac) << c.key.size() << " " << c.message;
  }
}

}  // namespace
}  // namespace kivo::support
