// kivo_asset_pack --out <table> --cache <dir> <root>...
// Packs every file under the roots into one asset table; keys are paths relative to their root.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "packer.hpp"

int main(int argc, char** argv) {
  std::filesystem::path out, cache;
  std::vector<std::filesystem::path> roots;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given as the last argument has no value, so it fails this test, and its leading
    // dash then sends it to the usage branch.
    if ((arg == "--out" || arg == "--cache") && i + 1 < argc) {
      (arg == "--out" ? out : cache) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      roots.emplace_back(arg);
    } else {
      std::fprintf(stderr, "usage: %s --out <table> --cache <dir> <root>...\n", argv[0]);
      return 2;
    }
  }
  // Both paths are required, but an empty root list is accepted.
  if (out.empty() || cache.empty()) {
    std::fprintf(stderr, "usage: %s --out <table> --cache <dir> <root>...\n", argv[0]);
    return 2;
  }
  try {
    kivo::asset_pack::PackStats s = kivo::asset_pack::pack_directories(roots, out, cache);
    // Stored files appear in neither bracketed count, so 10 files with 3 encoded and 4 cached
    // means that 3 were stored.
    if (!s.up_to_date) {
      std::printf("asset table: %zu files (%zu encoded, %zu cached)%s\n", s.files, s.encoded, s.from_cache,
                  s.written ? "" : ", unchanged");
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "asset table: %s\n", e.what());
    return 1;
  }
}
