#pragma once
// BLAKE2b (RFC 7693) with a 64-byte digest, no key, salt or personalisation: the prehash of
// minisign signatures marked "ED".
#include <array>
#include <cstdint>

#include "updater/byte_view.hpp"

namespace kivo::minisign_verify {

using Blake2bDigest = std::array<std::uint8_t, 64>;

Blake2bDigest blake2b_512(ByteView data);

}  // namespace kivo::minisign_verify
