#pragma once
// SHA-256 (FIPS 180-4). Also the source of the update rollout bucket.
#include <array>
#include <cstdint>
#include <string_view>

#include "updater/byte_view.hpp"

namespace kivo::minisign_verify {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

}  // namespace kivo::minisign_verify
