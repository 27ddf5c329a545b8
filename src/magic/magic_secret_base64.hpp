#pragma once
// Lenient Base64 for the secret screen: the standard and the URL-safe alphabet, padding optional.
// Text that a key or a credential was wrapped in is decoded to be screened itself.
#include <optional>
#include <string>
#include <string_view>

namespace kivo::magic_optimizer {

bool base64_char(char c);
// The decoded bytes; none when a character is outside both alphabets or the length cannot be one
// of Base64 (one character left over).
std::optional<std::string> decode_base64_lenient(std::string_view text);

}  // namespace kivo::magic_optimizer
