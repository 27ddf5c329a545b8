#pragma once
// HMAC-SHA-256 (RFC 2104): the headless host answers its pages' challenges with it.
#include "support/byte_view.hpp"
#include "support/sha256.hpp"

namespace kivo::support {

Sha256Digest hmac_sha256(ByteView key, ByteView message);

}  // namespace kivo::support
