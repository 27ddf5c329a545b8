/*
 * Decodes Base64 in two passes: the first maps characters to 6-bit values through a table built at
 * compile time, dropping white space and rejecting foreign characters, and the second turns each
 * group of four values into up to three bytes. Padding is kept as a marker value through the first
 * pass so that the second can check its position.
 */
#include "updater/base64.hpp"

#include <array>

namespace kivo::minisign_verify {
namespace {

// The three markers lie above 63, so none can be confused with a decoded 6-bit value.
constexpr std::uint8_t kInvalid = 0xff;
constexpr std::uint8_t kPad = 0xfe;
constexpr std::uint8_t kSkip = 0xfd;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  table['='] = kPad;
  // Vertical tab (0x0B) is deliberately not white space here.
  for (const char c : {' ', '\t', '\n', '\f', '\r'}) table[static_cast<std::uint8_t>(c)] = kSkip;
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> symbols;
  symbols.reserve(text.size());
  for (const char c : text) {
    const std::uint8_t value = kTable[static_cast<std::uint8_t>(c)];
    if (value == kInvalid) return fail(VerifyError::InvalidBase64);
    if (value != kSkip) symbols.push_back(value);
  }
  // Counted without white space but with padding, so unpadded input of uneven length is refused.
  // Empty input passes and decodes to no bytes.
  if (symbols.size() % 4 != 0) return fail(VerifyError::InvalidBase64);

  std::vector<std::uint8_t> out;
  out.reserve(symbols.size() / 4 * 3);
  for (std::size_t i = 0; i < symbols.size(); i += 4) {
    const std::uint8_t a = symbols[i], b = symbols[i + 1], c = symbols[i + 2], d = symbols[i + 3];
    const bool last_group = i + 4 == symbols.size();
    if (a == kPad || b == kPad) return fail(VerifyError::InvalidBase64);
    if (c == kPad && d != kPad) return fail(VerifyError::InvalidBase64);
    // Together with the check above, this confines padding to the end of the last group.
    if (d == kPad && !last_group) return fail(VerifyError::InvalidBase64);
    // "TWE=" has the values 19, 22, 4 and a pad: 19 * 4 + 1 = 77 and (22 * 16 + 1) mod 256 = 97,
    // which is "Ma". The cast drops the bits that belong to the previous byte.
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    if (c == kPad) break;
    out.push_back(static_cast<std::uint8_t>((b << 4) | (c >> 2)));
    if (d == kPad) break;
    out.push_back(static_cast<std::uint8_t>((c << 6) | d));
  }
  return out;
}

}  // namespace kivo::minisign_verify
