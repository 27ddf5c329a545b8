// Any bytes: the screen answers without crashing or reading past the text (the fuzz build runs
// under AddressSanitizer), and the text screened from a copy of its own bytes gives the same answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "magic/magic_secret_screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool first = kivo::magic_optimizer::contains_sensitive_secret(text);
  if (kivo::magic_optimizer::contains_sensitive_secret(std::string(text)) != first) std::abort();
  return 0;
}
