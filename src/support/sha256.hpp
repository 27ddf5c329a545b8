#pragma once
// SHA-256 (FIPS 180-4). The update rollout bucket and the HMAC of the headless run proof use it.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/byte_view.hpp"

namespace kivo::support {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);
// The hash of the slices one after the other.
Sha256Digest sha256(std::span<const ByteView> slices);
inline Sha256Digest sha256(std::string_view text) { return sha256(as_bytes(text)); }

}  // namespace kivo::support
