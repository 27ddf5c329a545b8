/*
 * Builds minisign public keys and signatures in binary and text form from one generated key pair
 * and an eight-byte key id. Both blocks start with a two-byte algorithm tag and that id, so the
 * key or signature always begins at offset 10. signature_text chains the other steps: it makes the
 * block, signs its signature part together with the comment, and joins the four lines.
 */
#include "minisign_fixture.hpp"

#include <algorithm>

namespace kivo::test {

MinisignSigner::MinisignSigner(std::mt19937_64& rng) : signer_(OpensslSigner::random(rng)) {
  key_id_ = to_array<8>(random_bytes(rng, 8));
}

std::array<std::uint8_t, 42> MinisignSigner::public_key_block() const {
  std::array<std::uint8_t, 42> block{'E', 'd'};
  std::copy(key_id_.begin(), key_id_.end(), block.begin() + 2);
  std::copy(signer_.public_key().begin(), signer_.public_key().end(), block.begin() + 10);
  return block;
}

std::string MinisignSigner::public_key_text() const {
  std::string id;
  // The id is printed from its last byte to its first, as a little-endian number: bytes 01 to 08
  // would read 0807060504030201.
  for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) id += to_hex(ByteView(&*it, 1));
  std::transform(id.begin(), id.end(), id.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return "untrusted comment: minisign public key " + id + "\n" + openssl_base64(public_key_block());
}

SignatureBlock MinisignSigner::signature_block(ByteView data, bool prehashed) const {
  SignatureBlock block{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  std::copy(key_id_.begin(), key_id_.end(), block.begin() + 2);
  const auto signature = prehashed ? signer_.sign(openssl_digest(EVP_blake2b512(), data)) : signer_.sign(data);
  std::copy(signature.begin(), signature.end(), block.begin() + 10);
  return block;
}

GlobalSignature MinisignSigner::global_signature(const SignatureBlock& block, std::string_view comment) const {
  // Skips the tag and key id, so the second signature covers the 64 signature bytes followed by
  // the comment.
  std::vector<std::uint8_t> message(block.begin() + 10, block.end());
  message.insert(message.end(), comment.begin(), comment.end());
  return signer_.sign(message);
}

std::string MinisignSigner::signature_text(ByteView data, bool prehashed, std::string_view comment) const {
  const SignatureBlock block = signature_block(data, prehashed);
  const std::string trusted = "trusted comment: " + std::string(comment);
  // The comment is signed without its "trusted comment: " prefix, which appears only in the text.
  return join_lines({kSigUntrusted, openssl_base64(block), trusted, openssl_base64(global_signature(block, comment))});
}

std::string join_lines(std::initializer_list<std::string_view> lines, std::string_view end) {
  std::string out;
  for (const auto line : lines) {
    out += line;
    out += end;
  }
  return out;
}

}  // namespace kivo::test
