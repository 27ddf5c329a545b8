#pragma once
// Strict Base64 decoding (RFC 4648 standard alphabet, "=" padding). Lenient only in dropping
// blank, tab, line feed, form feed and carriage return anywhere, and in ignoring the spare bits of
// the last data character before padding.
#include <cstdint>
#include <string_view>
#include <vector>

#include "updater/verify_error.hpp"

namespace kivo::minisign_verify {

// Fails only with VerifyError::InvalidBase64.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kivo::minisign_verify
