/*
 * Decodes Base64 by gathering six bits per character and emitting a byte whenever eight are ready.
 */
#include "magic/magic_secret_base64.hpp"

namespace kivo::magic_optimizer {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

bool base64_char(char c) { return sextet(c) >= 0; }

std::optional<std::string> decode_base64_lenient(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A lone leftover character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = sextet(c);
    if (v < 0) return std::nullopt;
    // Old high bits may shift out: at most 14 low bits are still needed.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // Leftover bits are dropped unchecked: "TWE=" holds 18 bits, giving "Ma" and two spare.
  return out;
}

}  // namespace kivo::magic_optimizer
