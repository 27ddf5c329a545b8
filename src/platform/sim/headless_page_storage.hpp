#pragma once
// What the pages keep in the browser (local storage and the custom art record), kept by the program
// in the user's configuration folder. Each run serves the pages under an origin of its own, which
// the browser starts empty, so nothing an earlier holder of the port left there (a service worker,
// a cached page, page storage) is ever in it; the bootstrap hands every signed-in page this state.
// Many pages write it at once: each names only the keys it changed, so every writer's change
// survives the others.
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::platform::sim {

inline constexpr std::size_t kPageStorageMaxKeys = 512;
inline constexpr std::size_t kPageStorageMaxKeyBytes = 256;
// The whole file as written; nothing larger is written or read.
inline constexpr std::size_t kPageStorageMaxFileBytes = 4u << 20;
// The custom art record, kept in a file of its own: real art (a few MB of images) fits, and a
// page's write of it fits in a request (8 MiB).
inline constexpr std::size_t kPageArtMaxBytes = 7u << 20;

struct PageStorageState {
  std::map<std::string, std::string> local;  // local storage: key -> text
  std::optional<std::string> custom_art;     // the custom art record as JSON text
};

// One page's writes, in the order the page made them: `clear_local` first, then `local` (a value
// stores it, none removes it); `custom_art` set replaces the record (none inside: removes it).
struct PageStorageChange {
  bool clear_local = false;
  std::map<std::string, std::optional<std::string>> local;
  std::optional<std::optional<std::string>> custom_art;
};

// The body of a page's write: {"clear": bool, "set": {key: text|null}, "customArt": text|null}.
support::Result<PageStorageChange> read_page_storage_change(const json::Value& body);

// {"local": {...}, "customArt": text} (no customArt member when there is none).
json::Value page_storage_json(const PageStorageState& state);
// The state of a file's JSON; members of the wrong type are dropped.
PageStorageState page_storage_from_json(const json::Value& value);

// The state with `change` applied, or why it would pass the bounds (the count of keys, a key's
// length, the size of the file without the art, the art's own size).
support::Result<PageStorageState> apply_page_storage_change(PageStorageState state, const PageStorageChange& change);

class KeptPageStorage {
 public:
  // `file` in the configuration folder; empty (there is none) keeps nothing. Before any use from
  // another thread.
  void keep_in(std::filesystem::path file) { file_ = std::move(file); }

  bool keeps() const { return !file_.empty(); }
  // The newest state on disk (empty when nothing is kept yet, or nothing can be).
  PageStorageState read();
  // Applies `change` to the newest state on disk and replaces the file with the result. A change
  // the bounds refuse leaves everything as it was and says so in `refused`.
  struct WriteFailure {
    bool refused = false;  // by the bounds: the same change is refused again
    std::string message;
  };
  support::Result<support::Done, WriteFailure> write(const PageStorageChange& change);

  // The file beside `file` that holds the custom art record.
  static std::filesystem::path art_file_for(const std::filesystem::path& file);

 private:
  // None when a file is at the name that can be neither read nor moved aside: nothing may replace it.
  std::optional<PageStorageState> read_locked();
  support::Result<support::Done, WriteFailure> publish_locked(const PageStorageState& next,
                                                              const std::optional<std::string>& art_on_disk);

  std::filesystem::path file_;
  std::mutex mutex_;  // writers take turns, each from the file the previous one wrote
};

}  // namespace kivo::platform::sim
