/*
 * Checks how a page's request body is sealed and opened again, and how a sealed body is recognised
 * from its content type. Keys are derived from a run key. Sealing takes those keys, the route, a
 * nonce and the text, and opening needs the same keys and route to give the text back. The tests
 * first pin the exact bytes against a fixed vector, then change one input at a time and expect a
 * refusal.
 */
#include <gtest/gtest.h>

#include "platform/sim/headless_page_seal.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {

const std::string kRunKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kRoute = "/__kivo/invoke";
// The Chinese characters take several bytes each in UTF-8, so the vector also covers text that is
// not plain ASCII. Changing this text, the route, the run key or the nonce means computing
// kSealedHex again.
const std::string kText =
    R"({"window":"optimizer","command":"stream_optimize_prompt","args":{"request":{"rawInput":"写一首诗 about keys"}}})";

std::string bytes_of_hex(std::string_view hex) {
  // Stopping at i + 1 keeps the second digit of each pair in range; an odd last digit would be
  // dropped. "0f" becomes 0 * 16 + 15 = 15.
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(support::hex_digit_value(hex[i]) * 16 + support::hex_digit_value(hex[i + 1])));
  return out;
}

// Bytes 0 to 15, fixed so that sealing gives the same result each time; they are the first 16
// bytes of kSealedHex.
std::string nonce() {
  std::string n;
  for (int i = 0; i < 16; ++i) n.push_back(static_cast<char>(i));
  return n;
}

// The same body, sealed by the page's script and by a reference HMAC (Python's hmac module) from
// these inputs: the page and the host must agree to the byte. web/headless tests hold the same vector.
const std::string kSealedHex =
    "000102030405060708090a0b0c0d0e0f492c953453bb82459007d0f666e7e7a015d6d3b119e3b9bc4f60ad9b7a18514d012b083461a63641d5"
    "d1d432a3c25195a6b91e48382f06f0404d7b2119e1e9c4066bf1ec231c08539447a6be0f0c883d41ad9c72c73e84c4b1b673e6de143c2521"
    "7bfa0db50a065851facbf9bdd1b174ddadf3dd372d990e9b3a5c7761477ef08d332af26b2ac775957ac6ad744252ddec64f0";

TEST(PageSeal, AgreesWithTheReferenceOnAFixedVector) {
  const PageSealKeys keys = page_seal_keys(kRunKey);
  const std::string sealed = bytes_of_hex(kSealedHex);
  EXPECT_EQ(seal_page_body(keys, kRoute, nonce(), kText), sealed);
  auto opened = open_page_body(keys, kRoute, sealed);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, kText);
  // Nothing of the text shows in what travels.
  EXPECT_EQ(sealed.find("rawInput"), std::string::npos);
}

TEST(PageSeal, OpensOnlyWhatThisRunSealedForThisRoute) {
  const PageSealKeys keys = page_seal_keys(kRunKey);
  const std::string sealed = seal_page_body(keys, kRoute, nonce(), kText);
  // Works on a copy, so each row starts from the intact body; XOR with 1 guarantees that the
  // chosen byte differs.
  auto flipped = [&](std::size_t at) {
    std::string s = sealed;
    s[at] = static_cast<char>(s[at] ^ 1);
    return s;
  };
  // Each row departs from a good call in one respect. A body is a 16-byte nonce, the ciphertext,
  // then a 32-byte tag: offset 3 falls in the nonce, 40 in the ciphertext and the last byte in the
  // tag, while 47 is one short of 16 + 32.
  const struct {
    const char* what;
    PageSealKeys keys;
    std::string route;
    std::string body;
  } refused[] = {
      {"another run's keys", page_seal_keys(std::string(64, 'f')), kRoute, sealed},
      {"another route", keys, "/__kivo/emit", sealed},
      {"a route that only starts the same", keys, kRoute + "x", sealed},
      {"a changed nonce", keys, kRoute, flipped(3)},
      {"a changed ciphertext", keys, kRoute, flipped(40)},
      {"a changed tag", keys, kRoute, flipped(sealed.size() - 1)},
      {"cut by a byte", keys, kRoute, sealed.substr(0, sealed.size() - 1)},
      {"a byte more", keys, kRoute, sealed + "x"},
      {"shorter than a nonce and a tag", keys, kRoute, sealed.substr(0, 47)},
      {"empty", keys, kRoute, ""},
  };
  for (const auto& c : refused) EXPECT_FALSE(open_page_body(c.keys, c.route, c.body).ok()) << c.what;

  // Empty text and text across many blocks round-trip; another nonce gives other bytes.
  for (const std::string& text : {std::string(), std::string(100000, 'k')}) {
    auto opened = open_page_body(keys, kRoute, seal_page_body(keys, kRoute, nonce(), text));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, text);
  }
  // Skips the first 16 bytes, which differ anyway because they are the nonce, and compares
  // ciphertext only.
  EXPECT_NE(seal_page_body(keys, kRoute, std::string(16, 'n'), kText).substr(16, 32), sealed.substr(16, 32));
}

// Letter case, parameters after a semicolon and a trailing space don't matter, but a longer type
// name is no match, and neither is a request without the header.
TEST(PageSeal, KnowsASealedBodyByItsType) {
  for (const auto& [type, sealed] : std::initializer_list<std::pair<const char*, bool>>{
           {"application/x-kivo-sealed", true},
           {"Application/X-Kivo-Sealed; charset=binary", true},
           {"application/x-kivo-sealed ", true},
           {"application/json", false},
           {"application/x-kivo-sealedx", false},
           {"text/plain", false}}) {
    HttpRequest request;
    request.headers = {{"content-type", type}};
    EXPECT_EQ(is_sealed_body(request), sealed) << type;
  }
  EXPECT_FALSE(is_sealed_body(HttpRequest{}));
}

}  // namespace
}  // namespace kivo::platform::sim
