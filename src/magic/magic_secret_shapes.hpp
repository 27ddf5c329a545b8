#pragma once
// Credentials known by their shape rather than a prefix: JSON Web Tokens, a cloud secret access
// key on its own, chat bot tokens, keys with a marker inside (mail lists, directory app secrets,
// infrastructure tokens), webhook addresses that carry their secret, and signed storage URLs.
#include <string_view>

namespace kivo::magic_optimizer {

bool has_json_web_token(std::string_view text);
bool has_random_forty(std::string_view text);
bool has_bot_token(std::string_view text);
bool has_marked_key(std::string_view text);
bool has_secret_address(std::string_view text);

}  // namespace kivo::magic_optimizer
