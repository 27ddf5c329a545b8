#pragma once
// The embedded front-end files: a read-only table of exact keys ("/pet.html",
// "/sprites/skins/jinli/idle_loop.webp") to brotli streams. Lookups decompress afresh.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::app_config {

class AssetTable {
 public:
  struct Entry {
    std::string_view key;
    std::string_view stream;  // the stored brotli stream
    std::uint64_t size = 0;   // the file's size once decompressed
  };

  AssetTable() = default;  // empty

  // Views `blob` (the packer's output; it must outlive the table). Throws std::runtime_error
  // naming the defect when the layout is damaged (bad magic, out-of-range offsets, unsorted keys).
  // `read_only_file_mapping`: the blob is a read-only mapping of a file (the table linked into the
  // executable), so a lookup hands the pages of the stream it read back to the kernel; they are
  // read from the file again on the next lookup. Any other blob must not claim this.
  static AssetTable open(std::string_view blob, bool read_only_file_mapping = false);

  // Decompressed file, or nullopt when the key is absent or its stream does not decompress to
  // exactly the recorded size. Keys match byte for byte.
  std::optional<std::string> lookup(std::string_view key) const;

  const Entry* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }  // sorted by key

 private:
  std::vector<Entry> entries_;
  bool release_read_pages_ = false;
};

// Decodes one complete brotli stream that must yield exactly `expected_size` bytes.
std::optional<std::string> brotli_decode_exact(std::string_view stream, std::uint64_t expected_size);

}  // namespace kivo::app_config
