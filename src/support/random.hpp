#pragma once
// Randomness from the operating system: tokens, UUIDs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kivo::support {

// Fills out with bytes from the kernel's random source.
void fill_random(std::span<std::uint8_t> out);

// n random bytes as 2n lower-case hex digits.
std::string random_hex(std::size_t n_bytes);

// A random (version 4) UUID in its 36-character lower-case text form.
std::string uuid_v4();

}  // namespace kivo::support
