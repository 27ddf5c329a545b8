#pragma once
// Keeps credentials out of the model: a text holding a private-key block or a service token is
// never offered for rewriting nor sent.
#include <string_view>

namespace kivo::magic_optimizer {

bool contains_sensitive_secret(std::string_view text);

}  // namespace kivo::magic_optimizer
