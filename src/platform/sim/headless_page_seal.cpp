/*
 * Encrypts page bodies with an HMAC-SHA-256 keystream and authenticates them with a second key.
 * Sealing and opening run the same XOR step, since applying the keystream twice restores the text.
 * The tag is computed over the ciphertext, which lets opening reject a body before it decrypts
 * anything.
 */
#include "platform/sim/headless_page_seal.hpp"

#include <array>
#include <cstdint>

#include "support/hmac_sha256.hpp"

namespace kivo::platform::sim {
namespace {

using support::as_bytes;
using support::ByteView;

// XORs `data` in place with the keystream of `nonce`.
void apply_keystream(const support::Sha256Digest& key, std::string_view nonce, std::string& data) {
  // The copy below writes the whole nonce, so it must not exceed kSealNonceBytes; both callers
  // pass exactly that many.
  std::array<std::uint8_t, kSealNonceBytes + 4> counter_block{};
  std::copy(nonce.begin(), nonce.end(), counter_block.begin());
  for (std::size_t at = 0, block = 0; at < data.size(); at += 32, ++block) {
    // Writes the block number high byte first: block 258 becomes 0, 0, 1, 2.
    for (int i = 0; i < 4; ++i)
      counter_block[kSealNonceBytes + i] = static_cast<std::uint8_t>(block >> (8 * (3 - i)));
    const support::Sha256Digest pad = support::hmac_sha256(key, counter_block);
    // The last pad may be used in part: 40 bytes of data take 32 from block 0 and 8 from block 1.
    for (std::size_t i = 0; i < 32 && at + i < data.size(); ++i)
      data[at + i] = static_cast<char>(static_cast<std::uint8_t>(data[at + i]) ^ pad[i]);
  }
}

support::Sha256Digest tag_of(const PageSealKeys& keys, std::string_view route, std::string_view nonce_and_cipher) {
  static constexpr std::uint8_t kSeparator[1] = {0};
  const ByteView slices[3] = {as_bytes(route), kSeparator, as_bytes(nonce_and_cipher)};
  return support::hmac_sha256(keys.mac, slices);
}

// Goes through the full tag whatever differs, so the time taken does not tell where the first
// mismatch is. `got` must hold kSealTagBytes bytes.
bool same_tag(const support::Sha256Digest& expected, std::string_view got) {
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < kSealTagBytes; ++i) differ |= static_cast<std::uint8_t>(expected[i] ^ static_cast<std::uint8_t>(got[i]));
  return differ == 0;
}

}  // namespace

PageSealKeys page_seal_keys(std::string_view run_proof_key) {
  return PageSealKeys{support::hmac_sha256(as_bytes(run_proof_key), as_bytes(kSealEncryptLabel)),
                      support::hmac_sha256(as_bytes(run_proof_key), as_bytes(kSealMacLabel))};
}

bool is_sealed_body(const HttpRequest& request) {
  const std::string* type = request.header("content-type");
  if (!type) return false;
  std::string_view media(*type);
  // Without a semicolon, find gives npos and the whole value is kept. "Application/X-Kivo-Sealed ;
  // v=1" is matched too, once cut, trimmed and lowered.
  media = media.substr(0, media.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  if (media.size() != kSealedBodyType.size()) return false;
  for (std::size_t i = 0; i < media.size(); ++i) {
    const char c = media[i] >= 'A' && media[i] <= 'Z' ? static_cast<char>(media[i] - 'A' + 'a') : media[i];
    if (c != kSealedBodyType[i]) return false;
  }
  return true;
}

std::string seal_page_body(const PageSealKeys& keys, std::string_view route, std::string_view nonce,
                           std::string_view text) {
  // A longer nonce is cut and a shorter one filled with zeros. The caller must not repeat a nonce
  // under the same keys, since two texts would then share a keystream.
  std::string sealed(nonce.substr(0, kSealNonceBytes));
  sealed.resize(kSealNonceBytes, '\0');
  std::string cipher(text);
  // `sealed` is just the nonce at this point, so this must run before the ciphertext is appended.
  apply_keystream(keys.encrypt, sealed, cipher);
  sealed += cipher;
  const support::Sha256Digest tag = tag_of(keys, route, sealed);
  sealed.append(reinterpret_cast<const char*>(tag.data()), tag.size());
  return sealed;
}

support::Result<std::string> open_page_body(const PageSealKeys& keys, std::string_view route, std::string_view sealed) {
  // The shortest body that passes is 48 bytes, which is an empty text; this also keeps the
  // subtraction below from wrapping.
  if (sealed.size() < kSealNonceBytes + kSealTagBytes) return support::fail("the sealed body is too short");
  const std::string_view signed_part = sealed.substr(0, sealed.size() - kSealTagBytes);
  if (!same_tag(tag_of(keys, route, signed_part), sealed.substr(signed_part.size())))
    return support::fail("the sealed body is not this run's");
  std::string text(signed_part.substr(kSealNonceBytes));
  apply_keystream(keys.encrypt, signed_part.substr(0, kSealNonceBytes), text);
  return text;
}

}  // namespace kivo::platform::sim
