/*
 * Finds the build's generated folder, loads whole files into byte vectors and picks little-endian
 * numbers and tags out of them. The number readers do not check bounds, so callers compare the
 * size first. Scratch folders carry the process id, and the caller removes them.
 */
#pragma once
// Locating and reading the generated asset files from the test programs.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kivo::test {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path generated_dir() {
  const char* bin = std::getenv("KIVO_BINARY_DIR");
  return std::filesystem::path(bin && *bin ? bin : KIVO_ART_BINARY_DIR) / "generated";
}

// A file that cannot be opened gives an empty vector, not an error, so tests notice it through
// sizes or comparisons.
inline Bytes read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::uint32_t le32(const Bytes& b, size_t at) {
  // The top byte is widened first, because shifting a value of 128 or more by 24 would not fit in
  // an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
inline std::uint16_t le16(const Bytes& b, size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
inline std::string text_at(const Bytes& b, size_t at, size_t n) {
  // Too short a file gives an empty string, which then fails the caller's comparison.
  return b.size() >= at + n ? std::string(b.begin() + at, b.begin() + at + n) : std::string();
}

// A fresh, empty directory under the system temp dir.
inline std::filesystem::path scratch_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("kivo_art_test_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kivo::test
