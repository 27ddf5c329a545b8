// Feeds arbitrary bytes to the Base64 decoder, the key parser and the whole signature check.
// Input layout: key text, signature text and signed data separated by lines of "%%"; the whole
// input also goes to the decoder and the key parser on its own. Besides not crashing, it checks
// that decoded Base64 survives a re-encoding and that a verified signature binds its data.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/base64.hpp"
#include "updater/minisign_verify.hpp"

namespace {

namespace mv = kivo::minisign_verify;

std::string encode(const std::vector<std::uint8_t>& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

void check_base64(std::string_view text) {
  const auto decoded = mv::base64_decode(text);
  if (!decoded) {
    if (decoded.error() != mv::VerifyError::InvalidBase64) std::abort();
    return;
  }
  const auto again = mv::base64_decode(encode(decoded.value()));
  if (!again || again.value() != decoded.value()) std::abort();
}

std::string_view take_part(std::string_view& rest) {
  constexpr std::string_view kSeparator = "\n%%\n";
  const std::size_t at = rest.find(kSeparator);
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + kSeparator.size());
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_base64(input);
  (void)mv::parse_minisign_pubkey(input);

  std::string_view rest = input;
  const std::string_view key = take_part(rest);
  const std::string_view signature = take_part(rest);
  const std::string_view signed_data = rest;
  if (mv::verify_update_signature(key, signature, mv::as_bytes(signed_data))) {
    std::string longer(signed_data);
    longer.push_back('\0');
    if (mv::verify_update_signature(key, signature, mv::as_bytes(longer))) std::abort();
  }
  return 0;
}
