/*
 * Draws bytes from getrandom, with std::random_device as the fallback, and turns such bytes into
 * hex strings and UUIDs.
 */
#include "support/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <vector>

#include "support/byte_view.hpp"

namespace kivo::support {

void fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A signal cut the call short; done has not moved, so the same stretch is asked for again.
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done < out.size()) {
    std::random_device rd;
    for (; done < out.size(); ++done) out[done] = static_cast<std::uint8_t>(rd());
  }
}

namespace {
constexpr char kHex[] = "0123456789abcdef";
}

std::string random_hex(std::size_t n_bytes) {
  std::vector<std::uint8_t> bytes(n_bytes);
  fill_random(bytes);
  return hex_lower(bytes);
}

std::string uuid_v4() {
  std::uint8_t b[16];
  fill_random(b);
  // The high nibble becomes the version: 0xAB turns into 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits become 10, the variant: 0xFF turns into 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[b[i] >> 4]);
    s.push_back(kHex[b[i] & 0xF]);
  }
  return s;
}

}  // namespace kivo::support
