/*
 * Computes the keyed digest in two nested SHA-256 passes, the inner one over a padded key and the
 * message, the outer one over a second padded key and the inner digest.
 */
#include "support/hmac_sha256.hpp"

#include <array>
#include <vector>

namespace kivo::support {

Sha256Digest hmac_sha256(ByteView key, ByteView message) {
  const ByteView slices[1] = {message};
  return hmac_sha256(key, slices);
}

Sha256Digest hmac_sha256(ByteView key, std::span<const ByteView> message) {
  constexpr std::size_t kBlock = 64;
  std::array<std::uint8_t, kBlock> padded{};
  // A key of 65 bytes becomes its 32-byte digest followed by 32 zeros; one of 64 is used as it is.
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
  // The pad, then the message's slices: on the stack for the few slices callers pass.
  std::array<ByteView, 4> few{};
  std::vector<ByteView> many;
  std::span<ByteView> inner_slices(few.data(), message.size() + 1);
  // The pad and three message slices fill `few`; a fourth slice makes five entries, so the span
  // moves to `many` before anything is written through it.
  if (message.size() + 1 > few.size()) {
    many.resize(message.size() + 1);
    inner_slices = many;
  }
  inner_slices[0] = inner_pad;
  std::copy(message.begin(), message.end(), inner_slices.begin() + 1);
  const Sha256Digest inner = sha256(std::span<const ByteView>(inner_slices));
  const ByteView outer_slices[2] = {outer_pad, inner};
  return sha256(outer_slices);
}

}  // namespace kivo::support
