#pragma once
// A small asset table packed in memory with the real packer, so table and serving tests do not
// depend on the web build or the generated art.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app_config/asset_table.hpp"
#include "packer.hpp"

namespace kivo::app_config::testing {

// Looks like a lossless WebP to a sniffer; the payload is pseudo-random (incompressible).
inline std::string fake_webp(std::size_t payload, std::uint32_t seed) {
  std::string body = "VP8L";
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < payload; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    body.push_back(static_cast<char>(x & 0xff));
  }
  std::string file = "RIFF";
  std::uint32_t riff_size = static_cast<std::uint32_t>(4 + body.size());
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((riff_size >> (8 * i)) & 0xff));
  return file + "WEBP" + body;
}

inline std::vector<std::pair<std::string, std::string>> fixture_files() {
  std::string js;
  for (int i = 0; i < 200; ++i) js += "export const value" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  return {
      {"/index.html", "<!doctype html><title>Workbench</title>"},
      {"/pet.html", "<!doctype html><title>Kivo</title><script type=module src=/assets/pet-Ab12.js></script>"},
      {"/optimizer.html", "<!doctype html><title>Kivo · 提示词优化</title>"},
      {"/assets/pet-Ab12.js", js},
      {"/assets/userPreferences-Cd34.css", ".kivo-root{color:#123}\n"},
      {"/docs/index.html", "<!doctype html><title>docs</title>"},
      {"/a b.txt", "spaced"},
      {"/blob.bin", std::string("\x00\x01\x02\xff", 4)},
      {"/sprites/idle_loop.webp", fake_webp(3000, 1)},
      {"/sprites/skins/shanhai/idle_loop.webp", fake_webp(5000, 2)},
      {"/sprites/companion_faces.webp", fake_webp(100, 3)},
  };
}

// The blob must outlive the table that views it.
struct FixtureTable {
  std::string blob = asset_pack::pack_files(fixture_files());
  AssetTable table = AssetTable::open(blob);
};

}  // namespace kivo::app_config::testing
