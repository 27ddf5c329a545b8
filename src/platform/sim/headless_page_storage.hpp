#pragma once
// What the pages keep in the browser (local storage and the custom art record), kept by the program
// in the user's configuration folder. Each run serves the pages under an origin of its own, which
// the browser starts empty, so nothing an earlier holder of the port left there (a service worker,
// a cached page, page storage) is ever in it; the bootstrap hands every signed-in page this state.
// Many pages write it at once: each names only the keys it changed, so every writer's change
// survives the others.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/clock.hpp"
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
// The stem of the temporary files its saves write beside the kept file (support::PublishOptions).
inline constexpr std::string_view kPageStorageTempStem = "kivo-page-storage";

struct PageStorageState {
  std::map<std::string, std::string> local;  // local storage: key -> text
  std::optional<std::string> custom_art;     // the custom art record as JSON text
};

// When the writes the program kept in this run were made (ms since the epoch, as the pages' clock
// said, bounded by the program's): each key's last write, a removal included, and the last clear.
struct PageStorageTimes {
  std::map<std::string, std::uint64_t> local;
  std::optional<std::uint64_t> clear;
};

// One page's writes, in the order the page made them: `clear_local` first (keys in `clear_keeps`
// stay), then `local` (a value stores it, none removes it); `custom_art` set replaces the record
// (none inside: removes it).
struct PageStorageChange {
  bool clear_local = false;
  std::set<std::string> clear_keeps;
  std::map<std::string, std::optional<std::string>> local;
  std::optional<std::optional<std::string>> custom_art;
  // The page's art record, too large to send (its size in bytes): nothing older may stand for it.
  std::optional<std::uint64_t> art_too_large;
  // Where each write stands in its page's own order (`writer` names the page; empty: the change has
  // no order and applies whole as it arrives). A page's batches may arrive in any order.
  std::string writer;
  std::uint64_t clear_seq = 0;
  std::map<std::string, std::uint64_t> local_seq;
  std::uint64_t art_seq = 0;
  // When each write was made, by the page's clock (ms since the epoch); one not timed was made as
  // it arrives. Another page's write of the same key made later stands over it.
  std::map<std::string, std::uint64_t> local_made;
  std::optional<std::uint64_t> clear_made;
  std::optional<std::uint64_t> art_made;
};

// A page's name as it writes (1 to 64 letters, digits, - or _).
bool page_writer_name_ok(const std::string& name);
// A whole number of 0 or more in a page's write, or none.
std::optional<std::uint64_t> whole_number(const json::Value* value);

// The body of a page's write: {"clear": bool, "set": {key: text|null}, "customArt": text|null,
// "customArtTooLarge": bytes, "page": id, "order": {"clear": n, "art": n, "set": {key: n}},
// "made": {"clear": ms, "art": ms, "set": {key: ms}}}.
support::Result<PageStorageChange> read_page_storage_change(const json::Value& body);

// {"local": {...}, "customArt": text} (no customArt member when there is none).
json::Value page_storage_json(const PageStorageState& state);
// The state of a file's JSON; members of the wrong type are dropped.
PageStorageState page_storage_from_json(const json::Value& value);

// The state with `change` applied, or why it would pass the bounds (the count of keys, a key's
// length, the size of the file without the art, the art's own size).
support::Result<PageStorageState> apply_page_storage_change(PageStorageState state, const PageStorageChange& change);

// What each page last wrote, key by key: a batch of a page that arrives after a later one of the
// same page never puts an older value back. Other pages' writes are not ordered against it (the
// last to arrive stands). Holds the pages heard most recently, a bounded number.
class PageWriteOrder {
 public:
  // The part of `change` not older than what its page already wrote (all of it without a writer).
  PageStorageChange newer_part(const PageStorageChange& change) const;
  // Notes `change` (a newer part) as written.
  void record(const PageStorageChange& change);

  static constexpr std::size_t kMaxWriters = 64;
  static constexpr std::size_t kMaxKeysPerWriter = 2048;

 private:
  struct Writer {
    std::map<std::string, std::uint64_t> keys;
    std::uint64_t clear = 0;
    std::uint64_t art = 0;
    std::uint64_t heard = 0;
  };
  std::map<std::string, Writer> writers_;
  std::uint64_t heard_ = 0;
};

class PageWriteTimes;

class KeptPageStorage {
 public:
  // `clock` bounds the times pages give their writes.
  explicit KeptPageStorage(support::Clock& clock = support::system_clock());
  ~KeptPageStorage();

  // `file` in the configuration folder; empty (there is none) keeps nothing. Before any use from
  // another thread.
  void keep_in(std::filesystem::path file) { file_ = std::move(file); }

  bool keeps() const { return !file_.empty(); }
  // The newest state on disk (empty when nothing is kept yet, or nothing can be), and with `times`
  // when its writes of this run were made.
  PageStorageState read(PageStorageTimes* times = nullptr);
  // Applies `change` (the part of it newer than what its page wrote before) to the newest state on
  // disk and replaces the file with the result. A change the bounds refuse leaves everything as it
  // was and says so in `refused`.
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
  support::Clock& clock_;
  std::mutex mutex_;  // writers take turns, each from the file the previous one wrote
  PageWriteOrder order_;
  std::unique_ptr<PageWriteTimes> times_;  // other pages' writes of the same keys
};

}  // namespace kivo::platform::sim
