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
extern const std::array<std::uint64_t, 8> kSha512InitialHash;

// An empty list hashes the empty message.
Sha512Digest sha512_chunks(std::span<const ByteView> slices);
inline Sha512Digest sha512_chunks(std::initializer_list<ByteView> slices) {
  return sha512_chunks(std::span<const ByteView>(slices.begin(), slices.size()));
}

}  // namespace kivo::minisign_verify
