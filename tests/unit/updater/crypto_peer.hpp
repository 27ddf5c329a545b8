#pragma once
// Test-side helpers built on OpenSSL: reference digests, Base64 encoding and Ed25519 signing from
// deterministic seeds, so every fixture is made at test time and reproducible.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "updater/byte_view.hpp"

namespace kivo::test {

using minisign_verify::ByteView;

std::vector<std::uint8_t> random_bytes(std::mt19937_64& rng, std::size_t n);
std::vector<std::uint8_t> from_hex(std::string_view hex);
std::string to_hex(ByteView bytes);
template <std::size_t N>
std::array<std::uint8_t, N> to_array(ByteView bytes) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N && i < bytes.size(); ++i) out[i] = bytes[i];
  return out;
}

std::vector<std::uint8_t> openssl_digest(const EVP_MD* md, ByteView data);
std::string openssl_base64(ByteView data);

// An Ed25519 key pair made from a 32-byte seed; signs with OpenSSL.
class OpensslSigner {
 public:
  explicit OpensslSigner(const std::array<std::uint8_t, 32>& seed);
  static OpensslSigner random(std::mt19937_64& rng);

  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
  std::array<std::uint8_t, 64> sign(ByteView message) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
  std::array<std::uint8_t, 32> public_key_{};
};

}  // namespace kivo::test
