#pragma once
// Keeps credentials out of the model: a text holding a private key, a service token, a labelled
// password or key, a credential in a header, a command line or an address, also split, wrapped
// or Base64-encoded, is never offered for rewriting nor sent. Ordinary prose and code that talk
// about credentials pass. Linear in the text's length.
#include <string_view>

namespace kivo::magic_optimizer {

bool contains_sensitive_secret(std::string_view text);

}  // namespace kivo::magic_optimizer
