#pragma once
// The asset-table packer: stores every file as a brotli stream (already-compressed formats in
// uncompressed meta-blocks, text at the highest quality) and writes the table that
// app_config::AssetTable reads.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::asset_pack {

enum class Storage { stored, compressed };

// Already-compressed formats (WebP, PNG, fonts, archives) are stored; everything else compressed.
Storage storage_for(std::string_view key);

// Keys whose content is text (pages, scripts, styles, JSON, SVG) get brotli's text mode.
bool is_text_mode(std::string_view key);

// A valid brotli stream holding `data` in uncompressed meta-blocks: about five bytes of overhead
// per 16 MiB.
std::string brotli_stored_stream(std::string_view data);

// Quality 11; falls back to the stored form when compression does not pay.
std::string brotli_compressed_stream(std::string_view key, std::string_view data);

std::string encode(std::string_view key, std::string_view data);

struct PackEntry {
  std::string key;
  std::string stream;
  std::uint64_t size = 0;  // decompressed
};

// Sorts by key and lays out the table. Throws std::invalid_argument on a key that is empty,
// lacks the leading '/', or occurs twice.
std::string write_table(std::vector<PackEntry> entries);

// Convenience for small tables: encodes each (key, bytes) pair and writes the table.
std::string pack_files(const std::vector<std::pair<std::string, std::string>>& files);

struct SourceFile {
  std::string key;  // "/" + path relative to its root, forward slashes
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// Regular files under the roots (a missing root contributes nothing; names starting with '.' are
// skipped), sorted by key. Throws std::runtime_error when two roots give the same key.
std::vector<SourceFile> collect_sources(const std::vector<std::filesystem::path>& roots);

struct PackStats {
  std::size_t files = 0;
  std::size_t encoded = 0;     // compressed in this run
  std::size_t from_cache = 0;  // compressed streams reused from the cache
  bool up_to_date = false;   // nothing changed: the output was left untouched
  bool written = false;      // the output file was (re)written
};

// Packs the roots into `out`, reusing per-file results from `cache_dir`. Leaves `out` untouched
// (same bytes, same time stamp) when nothing changed. Throws std::runtime_error on I/O errors.
PackStats pack_directories(const std::vector<std::filesystem::path>& roots,
                           const std::filesystem::path& out, const std::filesystem::path& cache_dir);

}  // namespace kivo::asset_pack
