#pragma once
// The 32-row opacity mask of the pet sprite.
#include <array>
#include <cstdint>
#include <span>

namespace kivo::lib {

struct AlphaMask32 {
  std::array<std::uint32_t, 32> rows = initial_rows();

  // A block 22 bits wide (bits 5 to 26) and 25 rows high (rows 4 to 28).
  static constexpr std::array<std::uint32_t, 32> initial_rows() {
    std::array<std::uint32_t, 32> r{};
    for (int i = 4; i <= 28; ++i) r[static_cast<std::size_t>(i)] = 0x07FFFFE0u;
    return r;
  }

  // Rows 0..n-1 take the given values (n = min(len, 32)); the others keep theirs.
  void update_from_slice(std::span<const std::uint32_t> values) {
    std::size_t n = values.size() < rows.size() ? values.size() : rows.size();
    for (std::size_t i = 0; i < n; ++i) rows[i] = values[i];
  }

  bool operator==(const AlphaMask32&) const = default;
};

}  // namespace kivo::lib
