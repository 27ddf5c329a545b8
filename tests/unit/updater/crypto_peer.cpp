/*
 * Makes test inputs and reference results: bytes drawn from a caller's generator, hex in both
 * directions, and digests, Base64 and Ed25519 signatures computed by OpenSSL. A signer derives its
 * public key once, from the seed, and signs with the key it keeps. A failed digest, key or
 * signature is thrown as std::runtime_error.
 */
#include "crypto_peer.hpp"

#include <stdexcept>

namespace kivo::test {

std::vector<std::uint8_t> random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  // A lone last digit is dropped: abc gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string to_hex(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<std::uint8_t> openssl_digest(const EVP_MD* md, ByteView data) {
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) {
    throw std::runtime_error("EVP_Digest failed");
  }
  out.resize(size);
  return out;
}

std::string openssl_base64(ByteView data) {
  // Four characters per started group of 3 bytes, plus the NUL that EVP_EncodeBlock writes: 4
  // bytes need 4 * 2 + 1 = 9, and the resize to n = 8 drops the NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

OpensslSigner::OpensslSigner(const std::array<std::uint8_t, 32>& seed)
    : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free) {
  std::size_t size = public_key_.size();
  if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &size) != 1) {
    throw std::runtime_error("OpenSSL could not make an Ed25519 key");
  }
}

OpensslSigner OpensslSigner::random(std::mt19937_64& rng) {
  return OpensslSigner(to_array<32>(random_bytes(rng, 32)));
}

std::array<std::uint8_t, 64> OpensslSigner::sign(ByteView message) const {
  std::array<std::uint8_t, 64> sig{};
  std::size_t size = sig.size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest type is null and the message goes through in one
  // call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &size, message.data(), message.size()) != 1) {
    throw std::runtime_error("OpenSSL could not sign");
  }
  return sig;
}

}  // namespace kivo::test
