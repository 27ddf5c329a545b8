#include "support/hmac_sha256.hpp"

#include <array>

namespace kivo::support {

Sha256Digest hmac_sha256(ByteView key, ByteView message) {
  constexpr std::size_t kBlock = 64;
  std::array<std::uint8_t, kBlock> padded{};
  if (key.size() > kBlock) {
    const Sha256Digest short_key = sha256(key);
    std::copy(short_key.begin(), short_key.end(), padded.begin());
  } else {
    std::copy(key.begin(), key.end(), padded.begin());
  }
  std::array<std::uint8_t, kBlock> inner_pad, outer_pad;
  for (std::size_t i = 0; i < kBlock; ++i) {
    inner_pad[i] = padded[i] ^ 0x36;
    outer_pad[i] = padded[i] ^ 0x5c;
  }
  const ByteView inner_slices[2] = {inner_pad, message};
  const Sha256Digest inner = sha256(inner_slices);
  const ByteView outer_slices[2] = {outer_pad, inner};
  return sha256(outer_slices);
}

}  // namespace kivo::support
