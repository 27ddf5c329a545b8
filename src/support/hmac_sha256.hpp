#pragma once
// HMAC-SHA-256 (RFC 2104): the headless host answers its pages' challenges and opens what they
// seal with it.
#include "support/byte_view.hpp"
#include "support/sha256.hpp"

namespace kivo::support {

Sha256Digest hmac_sha256(ByteView key, ByteView message);
// The HMAC of the slices one after the other.
Sha256Digest hmac_sha256(ByteView key, std::span<const ByteView> message);

}  // namespace kivo::support
