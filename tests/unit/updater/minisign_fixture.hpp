#pragma once
// Makes minisign keys and signatures at test time: OpenSSL signs, OpenSSL hashes with BLAKE2b and
// encodes Base64, so nothing here shares code with the verifier under test.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "crypto_peer.hpp"

namespace kivo::test {

using SignatureBlock = std::array<std::uint8_t, 74>;
using GlobalSignature = std::array<std::uint8_t, 64>;

inline constexpr std::string_view kSigUntrusted = "untrusted comment: signature from minisign secret key";

class MinisignSigner {
 public:
  explicit MinisignSigner(std::mt19937_64& rng);

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  std::array<std::uint8_t, 42> public_key_block() const;
  // "untrusted comment: minisign public key <ID>\n<Base64 of the block>", 112 characters.
  std::string public_key_text() const;

  // prehashed: "ED" over BLAKE2b-512 of the data, else "Ed" over the data.
  SignatureBlock signature_block(ByteView data, bool prehashed) const;
  GlobalSignature global_signature(const SignatureBlock& block, std::string_view comment) const;
  // The four-line text with "trusted comment: " + comment, as minisign writes it.
  std::string signature_text(ByteView data, bool prehashed, std::string_view comment) const;
  // Signs raw bytes with the key (for hand-made blocks).
  std::array<std::uint8_t, 64> sign(ByteView message) const { return signer_.sign(message); }

 private:
  OpensslSigner signer_;
  std::array<std::uint8_t, 8> key_id_{};
};

// Joins lines with "\n" and a final line feed.
std::string join_lines(std::initializer_list<std::string_view> lines, std::string_view end = "\n");

}  // namespace kivo::test
