/*
 * Lays out the asset table in memory as a header, fixed-size index records, all keys and then all
 * streams. write_table sorts and checks the entries, then works out where both data areas begin,
 * so the index can be written before the bytes it points to. pack_files encodes its input and
 * passes it on to write_table.
 */
#include <algorithm>
#include <stdexcept>

#include "app_config/asset_format.hpp"
#include "packer.hpp"

namespace kivo::asset_pack {

namespace fmt = app_config::asset_format;

std::string write_table(std::vector<PackEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const PackEntry& a, const PackEntry& b) { return a.key < b.key; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key;
    if (key.empty() || key.front() != '/') throw std::invalid_argument("asset key `" + key + "` must start with '/'");
    // Sorting has put equal keys side by side, so comparing neighbours is enough.
    if (i > 0 && entries[i - 1].key == key) throw std::invalid_argument("asset key `" + key + "` occurs twice");
  }

  std::size_t index_end = fmt::kHeaderSize + entries.size() * fmt::kRecordSize;
  std::size_t keys_size = 0;
  for (const PackEntry& e : entries) keys_size += e.key.size();

  std::string out;
  out.append(fmt::kMagic);
  fmt::append_le(out, fmt::kVersion, 4);
  fmt::append_le(out, entries.size(), 4);
  fmt::append_le(out, 0, 4);

  // Offsets count from the start of the table. With keys /a and /bc, the streams begin 5 bytes
  // after index_end.
  std::uint64_t key_at = index_end;
  std::uint64_t stream_at = index_end + keys_size;
  for (const PackEntry& e : entries) {
    fmt::append_le(out, key_at, 8);
    fmt::append_le(out, stream_at, 8);
    fmt::append_le(out, e.stream.size(), 8);
    fmt::append_le(out, e.size, 8);
    fmt::append_le(out, e.key.size(), 4);
    fmt::append_le(out, 0, 4);
    key_at += e.key.size();
    stream_at += e.stream.size();
  }
  for (const PackEntry& e : entries) out += e.key;
  for (const PackEntry& e : entries) out += e.stream;
  return out;
}

std::string pack_files(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<PackEntry> entries;
  entries.reserve(files.size());
  for (const auto& [key, bytes] : files) entries.push_back({key, encode(key, bytes), bytes.size()});
  return write_table(std::move(entries));
}

}  // namespace kivo::asset_pack
