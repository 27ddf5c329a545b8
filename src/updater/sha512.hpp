#pragma once
// SHA-512 (FIPS 180-4) over the concatenation of several slices, so Ed25519 can hash R, A and the
// message without joining them first.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "updater/byte_view.hpp"

namespace kivo::minisign_verify {

using Sha512Digest = std::array<std::uint8_t, 64>;

// The initial hash value; BLAKE2b starts from the same eight words.
inline constexpr std::array<std::uint64_t, 8> kSha512InitialHash = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179
};

// An empty list hashes the empty message.
Sha512Digest sha512_chunks(std::span<const ByteView> slices);
inline Sha512Digest sha512_chunks(std::initializer_list<ByteView> slices) {
  return sha512_chunks(std::span<const ByteView>(slices.begin(), slices.size()));
}

}  // namespace kivo::minisign_verify
