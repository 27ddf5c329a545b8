/*
 * Packs directory trees into one table file and skips work that an earlier run has already done.
 * pack_directories lists the sources and returns early if their keys, sizes and times match the
 * saved manifest. Otherwise a pool of threads fills one preallocated entry per file, taking
 * compressed streams from the cache where it can, and write_table lays out the result. The
 * manifest is written last, so a failure before that leaves the old one, which does not describe
 * the current inputs.
 */
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app_config/asset_table.hpp"
#include "support/files.hpp"
#include "packer.hpp"

namespace fs = std::filesystem;

namespace kivo::asset_pack {
namespace {

// The header is part of the text that gets compared, so changing it forces a repack even if no
// input changed.
constexpr std::string_view kManifestHeader = "kivo-asset-table 2\n";

// Inputs are build outputs; anything beyond this is a mistake upstream, not an asset.
constexpr std::size_t kMaxInput = std::size_t{1} << 31;

std::string read_file(const fs::path& path) {
  auto bytes = support::read_file_bounded(path, kMaxInput);
  if (!bytes) throw std::runtime_error("cannot read " + path.string() + ": " + bytes.error().message());
  return std::move(bytes).value();
}

// A missing or unreadable file looks like an empty one. Callers take that as a mismatch, since a
// manifest, a table and a usable cached stream all have some content.
std::string read_file_or_empty(const fs::path& path) {
  auto bytes = support::read_file_bounded(path, kMaxInput);
  return bytes ? std::move(bytes).value() : std::string();
}

void write_file_atomically(const fs::path& path, std::string_view data) {
  support::PublishOptions options;
  options.temp_stem = "kivo-asset-table";
  auto done = support::publish_atomically(path, data, options);
  if (!done) throw std::runtime_error("cannot write " + path.string() + ": " + done.error().message());
}

std::string hex64(std::uint64_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  // Fills from the last digit back, four bits at a time, so small values keep their leading zeros:
  // 0x2f ends in "2f" after fourteen zeros.
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 0xf];
  return s;
}

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) {
    // Without the cast, bytes above 0x7f would sign-extend where char is signed and give a
    // different hash there.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// Compressed streams are cached by content (a web rebuild rewrites every file, mostly unchanged);
// stored ones cost a copy and are simply made again.
fs::path cache_path(const fs::path& cache_dir, std::string_view key, std::string_view data) {
  // The same bytes may be encoded in text mode under one key and in generic mode under another, so
  // the mode goes into the hash to keep the two streams apart.
  std::string salt = is_text_mode(key) ? "t" : "g";
  return cache_dir / (hex64(fnv1a(salt + std::string(data))) + "-" + std::to_string(data.size()) + ".br");
}

// A cached stream counts only when it decodes to exactly this content.
std::optional<std::string> load_cached(const fs::path& path, std::string_view data) {
  std::string stream = read_file_or_empty(path);
  if (stream.empty()) return std::nullopt;
  auto decoded = app_config::brotli_decode_exact(stream, data.size());
  // The file name holds only a hash and a size, so this comparison is what turns a collision or a
  // damaged cache file into a plain miss.
  if (!decoded || *decoded != data) return std::nullopt;
  return stream;
}

// Streams of contents that no input has any more would only pile up.
void prune_cache(const fs::path& cache_dir, const std::vector<fs::path>& used) {
  std::set<fs::path> keep(used.begin(), used.end());
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cache_dir, ec)) {
    // The paths compare equal only because cache_path builds them from the same cache_dir that is
    // iterated here.
    if (e.path().extension() == ".br" && !keep.count(e.path())) fs::remove(e.path(), ec);
  }
}

std::string manifest_of(const std::vector<SourceFile>& files) {
  std::ostringstream m;
  m << kManifestHeader;
  for (const SourceFile& f : files) m << f.key << '\t' << f.size << '\t' << f.mtime_ns << '\n';
  return m.str();
}

std::int64_t mtime_ns(const fs::path& path) {
  // The clock's epoch depends on the platform, so the number serves only for comparison with an
  // earlier one.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(fs::last_write_time(path).time_since_epoch())
      .count();
}

bool hidden(const fs::path& relative) {
  for (const fs::path& part : relative) {
    if (part.string().starts_with('.')) return true;
  }
  return false;
}

}  // namespace

std::vector<SourceFile> collect_sources(const std::vector<fs::path>& roots) {
  std::map<std::string, SourceFile> by_key;
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      // With root web/dist, the file web/dist/js/app.js gets the key /js/app.js. The hidden check
      // sees only this relative part, so a dot directory above the root does not matter.
      fs::path rel = it->path().lexically_relative(root);
      if (hidden(rel)) continue;
      SourceFile f;
      f.key = "/" + rel.generic_string();
      f.path = it->path();
      f.size = it->file_size();
      f.mtime_ns = mtime_ns(it->path());
      auto [slot, inserted] = by_key.emplace(f.key, f);
      // emplace keeps the first entry, so slot still names the earlier file. Listing the same root
      // twice also ends up here.
      if (!inserted) {
        throw std::runtime_error("asset key " + f.key + " comes from both " + slot->second.path.string() +
                                 " and " + f.path.string());
      }
    }
  }
  std::vector<SourceFile> files;
  files.reserve(by_key.size());
  for (auto& [key, f] : by_key) files.push_back(std::move(f));
  return files;
}

PackStats pack_directories(const std::vector<fs::path>& roots, const fs::path& out, const fs::path& cache_dir) {
  PackStats stats;
  std::vector<SourceFile> files = collect_sources(roots);
  stats.files = files.size();

  fs::path manifest_path = out;
  manifest_path += ".manifest";
  std::string manifest = manifest_of(files);
  std::error_code ec;
  if (fs::is_regular_file(out, ec) && read_file_or_empty(manifest_path) == manifest) {
    stats.up_to_date = true;
    return stats;
  }

  fs::create_directories(cache_dir);
  if (out.has_parent_path()) fs::create_directories(out.parent_path());

  std::vector<PackEntry> entries(files.size());
  std::vector<fs::path> cache_used(files.size());
  // Each fetch-and-increment hands an index to one worker, so entries[i] and cache_used[i] need no
  // lock.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> encoded{0};
  std::atomic<std::size_t> from_cache{0};
  std::mutex error_mutex;
  std::string first_error;
  auto worker = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      try {
        const SourceFile& f = files[i];
        entries[i].key = f.key;
        entries[i].size = f.size;
        std::string data = read_file(f.path);
        // The size came from the earlier listing and goes into both the manifest and the index, so
        // it must match the bytes being packed.
        if (data.size() != f.size) throw std::runtime_error(f.path.string() + " changed while packing");
        if (storage_for(f.key) == Storage::stored) {
          entries[i].stream = brotli_stored_stream(data);
          continue;
        }
        fs::path cached_at = cache_path(cache_dir, f.key, data);
        cache_used[i] = cached_at;
        if (auto cached = load_cached(cached_at, data)) {
          entries[i].stream = std::move(*cached);
          ++from_cache;
          continue;
        }
        entries[i].stream = encode(f.key, data);
        write_file_atomically(cached_at, entries[i].stream);
        ++encoded;
      } catch (const std::exception& e) {
        // An exception leaving a thread would terminate the program, so it is noted here. The
        // worker then goes on with the remaining files, and only the first message is kept.
        std::lock_guard lock(error_mutex);
        if (first_error.empty()) first_error = e.what();
      }
    }
  };
  // hardware_concurrency may return 0, which becomes one thread; 8 stays 8, and 64 is cut to 16.
  unsigned n = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < n; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  // After the joins no lock is needed. Throwing here leaves the old table and manifest alone and
  // skips the pruning.
  if (!first_error.empty()) throw std::runtime_error(first_error);
  stats.encoded = encoded;
  stats.from_cache = from_cache;
  prune_cache(cache_dir, cache_used);

  std::string table = write_table(std::move(entries));
  // Same bytes as before (files touched but unchanged): keep the old file and its time stamp so
  // nothing downstream relinks.
  if (read_file_or_empty(out) != table || !fs::is_regular_file(out, ec)) {
    write_file_atomically(out, table);
    stats.written = true;
  }
  // Written even if the table kept its bytes, so that the new time stamps are on record and the
  // next run can stop at the early check.
  write_file_atomically(manifest_path, manifest);
  return stats;
}

}  // namespace kivo::asset_pack
