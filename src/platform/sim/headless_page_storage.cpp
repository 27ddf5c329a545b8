/*
 * Turns the changes pages send into one stored state: a main JSON file for the keys and a second
 * file for the custom art. A request is first parsed and checked into a PageStorageChange.
 * KeptPageStorage::write then reads the files afresh under its locks, cuts the change down to what
 * is not outdated, applies it, publishes the result and records where the change stood.
 * PageWriteOrder holds that record in memory per writing page, so batches arriving out of order do
 * not undo newer writes. A file that can be neither read nor set aside blocks writing instead of
 * being replaced.
 */
#include "platform/sim/headless_page_storage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/sim/headless_page_write_times.hpp"
#include "support/files.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"
#include "support/said_once.hpp"

namespace kivo::platform::sim {
namespace {

support::PublishOptions publish_options() {
  support::PublishOptions options;
  // The same stem goes to clear_stale_temp_files in write(), which is how leftovers of an
  // interrupted publish are found.
  options.temp_stem = std::string(kPageStorageTempStem);
  options.mode = 0600;
  return options;
}

std::string too_large_text() {
  return "the pages' kept storage would pass " + std::to_string(kPageStorageMaxFileBytes >> 20) + " MiB";
}

std::string art_too_large_text() {
  return "the custom art would pass " + std::to_string(kPageArtMaxBytes >> 20) + " MiB";
}

// `refused` separates a change that passes a bound (true) from one that could not be written
// (false). write() records the order of the first kind and leaves the second unrecorded.
support::Failure<KeptPageStorage::WriteFailure> write_failure(bool refused, std::string message) {
  return {KeptPageStorage::WriteFailure{refused, std::move(message)}};
}

// The main file without the art, which has a file of its own.
std::string local_text(const PageStorageState& state) { return json::write(page_storage_json({state.local, std::nullopt})); }

}  // namespace

bool page_writer_name_ok(const std::string& name) {
  // The ranges are spelled out so that the answer does not depend on the locale.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::optional<std::uint64_t> whole_number(const json::Value* value) {
  // Accepting null lets callers pass the result of find() directly; a missing member and a wrong
  // one both give nullopt.
  if (!value || !value->is_int()) return std::nullopt;
  if (value->kind() == json::Value::Kind::Int && value->as_i64() < 0) return std::nullopt;
  return value->as_u64();
}

namespace {

// The "page" and "order" members: every write of an ordered change says where it stands.
support::Status<> read_order(const json::Value& body, PageStorageChange& change) {
  // Relies on the keys, clear and art already being in `change`, because it asks for numbers for
  // just those. With neither member present the writer stays empty, and PageWriteOrder then lets
  // the change through whole.
  const json::Value* page = body.find("page");
  const json::Value* order = body.find("order");
  if (!page && !order) return support::Done{};
  if (!page || !page->is_string() || !page_writer_name_ok(page->as_string()))
    return support::fail("`page` must name the writing page (1 to 64 letters, digits, - or _)");
  if (!order || !order->is_object()) return support::fail("`order` must be an object");
  change.writer = page->as_string();
  const json::Value* set = order->find("set");
  // `set` may be missing when no key is written; the loop below then has nothing to run on and
  // does not touch the pointer. For a written key "a", an order of {"set":{"a":7}} gives
  // local_seq["a"] = 7.
  if (!change.local.empty() && (!set || !set->is_object())) return support::fail("`order.set` must be an object");
  for (const auto& [key, value] : change.local) {
    (void)value;
    auto seq = whole_number(set->find(key));
    if (!seq) return support::fail("`order.set` must give each written key a whole number");
    change.local_seq[key] = *seq;
  }
  if (change.clear_local) {
    auto seq = whole_number(order->find("clear"));
    if (!seq) return support::fail("`order.clear` must be a whole number");
    change.clear_seq = *seq;
  }
  if (change.custom_art || change.art_too_large) {
    auto seq = whole_number(order->find("art"));
    if (!seq) return support::fail("`order.art` must be a whole number");
    change.art_seq = *seq;
  }
  return support::Done{};
}

}  // namespace

support::Result<PageStorageChange> read_page_storage_change(const json::Value& body) {
  PageStorageChange change;
  if (const json::Value* clear = body.find("clear")) {
    if (!clear->is_bool()) return support::fail("`clear` must be true or false");
    change.clear_local = clear->as_bool();
  }
  if (const json::Value* set = body.find("set")) {
    if (!set->is_object()) return support::fail("`set` must be an object");
    for (const auto& member : set->as_object()) {
      if (member.key.empty() || member.key.size() > kPageStorageMaxKeyBytes)
        return support::fail("a kept key must be 1 to " + std::to_string(kPageStorageMaxKeyBytes) + " bytes long");
      if (member.value.is_null()) {
        // An entry without a value asks for the key's removal, whereas a key that is not in the
        // map is left as it was.
        change.local[member.key] = std::nullopt;
      } else if (member.value.is_string()) {
        change.local[member.key] = member.value.as_string();
      } else {
        return support::fail("a kept value must be text or null");
      }
    }
  }
  if (const json::Value* art = body.find("customArt")) {
    if (art->is_null()) {
      // The outer optional says that the art changes, the inner one whether there is any
      // afterwards. Plain assignment of nullopt would empty the outer one and lose the removal.
      change.custom_art.emplace(std::nullopt);
    } else if (art->is_string()) {
      change.custom_art.emplace(art->as_string());
    } else {
      return support::fail("`customArt` must be text or null");
    }
  }
  if (const json::Value* too_large = body.find("customArtTooLarge")) {
    auto bytes = whole_number(too_large);
    // A size within the bound is refused here, as such art should have been sent itself.
    if (!bytes || *bytes <= kPageArtMaxBytes || change.custom_art)
      return support::fail("`customArtTooLarge` must be a size past the art's bound, instead of `customArt`");
    change.art_too_large = *bytes;
  }
  // Runs after the members above are read, since it checks the numbers against what they put into
  // `change`.
  if (auto ordered = read_order(body, change); !ordered.ok()) return support::fail(ordered.error());
  if (auto timed = read_write_times(body, change); !timed.ok()) return support::fail(timed.error());
  return change;
}

// Returns a copy of the change without the parts that this writer has already overtaken. It
// changes no record itself; write() calls record() once the outcome is known. A number equal to
// the recorded one passes, so a batch sent again is applied again.
PageStorageChange PageWriteOrder::newer_part(const PageStorageChange& change) const {
  auto found = change.writer.empty() ? writers_.end() : writers_.find(change.writer);
  if (found == writers_.end()) return change;
  const Writer& writer = found->second;
  auto last_write = [&](const std::string& key) {
    auto at = writer.keys.find(key);
    // A clear counts as a write to each key: with the clear at 10 and "a" last written at 7 the
    // answer is 10, so a late write of "a" numbered 9 is dropped.
    return std::max(writer.clear, at == writer.keys.end() ? 0 : at->second);
  };
  PageStorageChange newer = change;
  // An overtaken clear is dropped whole. One that still counts spares later writes: if "a" was
  // recorded at 8 and a clear numbered 5 arrives, "a" goes into clear_keeps.
  if (newer.clear_local) {
    if (newer.clear_seq < writer.clear) {
      newer.clear_local = false;
    } else {
      // What the page wrote after this clear (and has arrived already) stays.
      for (const auto& [key, seq] : writer.keys)
        if (seq > newer.clear_seq) newer.clear_keeps.insert(key);
    }
  }
  for (auto it = newer.local.begin(); it != newer.local.end();) {
    const std::uint64_t seq = newer.local_seq[it->first];
    if (seq < last_write(it->first)) {
      // The number leaves together with the value, because record() goes by local_seq.
      newer.local_seq.erase(it->first);
      it = newer.local.erase(it);
    } else {
      ++it;
    }
  }
  if ((newer.custom_art || newer.art_too_large) && newer.art_seq < writer.art) {
    newer.custom_art.reset();
    newer.art_too_large.reset();
  }
  return newer;
}

void PageWriteOrder::record(const PageStorageChange& change) {
  if (change.writer.empty()) return;
  // When the table is full, the writer heard from longest ago makes room. `heard` is a running
  // count of recorded changes, not a clock time. A forgotten writer's next change is taken whole.
  if (!writers_.count(change.writer) && writers_.size() >= kMaxWriters) {
    auto oldest = std::min_element(writers_.begin(), writers_.end(),
                                   [](const auto& a, const auto& b) { return a.second.heard < b.second.heard; });
    writers_.erase(oldest);
  }
  Writer& writer = writers_[change.writer];
  writer.heard = ++heard_;
  if (change.clear_local && change.clear_seq > writer.clear) {
    writer.clear = change.clear_seq;
    // Entries at or below the clear add nothing to the maximum newer_part() takes: a clear at 10
    // drops a key at 7 and keeps one at 12.
    std::erase_if(writer.keys, [&](const auto& entry) { return entry.second <= writer.clear; });
  }
  for (const auto& [key, seq] : change.local_seq) {
    std::uint64_t& last = writer.keys[key];
    last = std::max(last, seq);
  }
  if (change.custom_art || change.art_too_large) writer.art = std::max(writer.art, change.art_seq);
  // A page that wrote thousands of keys forgets its oldest ones: batches that old are long answered.
  while (writer.keys.size() > kMaxKeysPerWriter) {
    auto oldest = std::min_element(writer.keys.begin(), writer.keys.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    // The floor rises to the number being forgotten, so the key stays protected: if it was last
    // written at 3, a late write numbered 2 is still dropped. The remaining keys are unaffected,
    // as theirs are no lower.
    writer.clear = std::max(writer.clear, oldest->second);
    writer.keys.erase(oldest);
  }
}

json::Value page_storage_json(const PageStorageState& state) {
  json::Value local = json::Value::object();
  for (const auto& [key, value] : state.local) local.push(key, value);
  json::Value out = json::Value::object({{"local", std::move(local)}});
  // The member is left out when there is no art, which is how local_text() gets a main file
  // without it.
  if (state.custom_art) out.push("customArt", *state.custom_art);
  return out;
}

PageStorageState page_storage_from_json(const json::Value& value) {
  PageStorageState state;
  if (!value.is_object()) return state;
  if (const json::Value* local = value.find("local"); local && local->is_object()) {
    for (const auto& member : local->as_object()) {
      // An entry that does not fit is skipped rather than failing the file, so the other keys
      // survive.
      if (!member.value.is_string() || member.key.empty() || member.key.size() > kPageStorageMaxKeyBytes) continue;
      if (state.local.size() >= kPageStorageMaxKeys) break;
      state.local[member.key] = member.value.as_string();
    }
  }
  if (const json::Value* art = value.find("customArt"); art && art->is_string()) state.custom_art = art->as_string();
  return state;
}

support::Result<PageStorageState> apply_page_storage_change(PageStorageState state, const PageStorageChange& change) {
  // The clear comes before the sets, so a change with both ends up with the keys it sets.
  if (change.clear_local) {
    std::erase_if(state.local, [&](const auto& entry) { return !change.clear_keeps.count(entry.first); });
  }
  for (const auto& [key, value] : change.local) {
    if (value) {
      state.local[key] = *value;
    } else {
      state.local.erase(key);
    }
  }
  if (change.custom_art) state.custom_art = *change.custom_art;
  // The bounds are checked on the outcome, not on each step: with the key count at its limit, a
  // change that removes one key and adds another passes.
  if (state.local.size() > kPageStorageMaxKeys)
    return support::fail("the pages may keep at most " + std::to_string(kPageStorageMaxKeys) + " keys");
  // Measures the JSON text that publish_locked() writes, so quotes and escapes count as well as
  // keys and values.
  if (local_text(state).size() > kPageStorageMaxFileBytes) return support::fail(too_large_text());
  if (state.custom_art && state.custom_art->size() > kPageArtMaxBytes) return support::fail(art_too_large_text());
  return state;
}

KeptPageStorage::KeptPageStorage(support::Clock& clock) : clock_(clock), times_(std::make_unique<PageWriteTimes>()) {}
// Destroying the unique_ptr needs the complete PageWriteTimes type, which is included here.
KeptPageStorage::~KeptPageStorage() = default;

std::filesystem::path KeptPageStorage::art_file_for(const std::filesystem::path& file) {
  // For example, "pages.json" gives "pages-art.json" in the same folder.
  return file.parent_path() / (file.stem().string() + "-art.json");
}

namespace {

constexpr std::string_view kNotWritten = "what the pages keep is not written";

// A kept file's text: none when there is no file, or another user's was moved aside unread;
// `blocked` while a file is at the name that can be neither read nor set aside.
struct KeptText {
  bool blocked = false;
  std::optional<std::string> text;
};

KeptText read_kept_text(const std::filesystem::path& file, std::size_t bound, std::string_view consequence) {
  auto text = support::read_own_file_bounded(file, bound);
  if (text.ok()) return {false, std::move(*text)};
  const auto& failed = text.error();
  // A file that does not exist yet is the normal first run: no text, and nothing in the way of
  // writing.
  if (failed.step == support::FileFailure::Step::Open && failed.code == std::errc::no_such_file_or_directory) return {};
  // Said already; one that could not be moved aside is still at the name.
  if (failed.step == support::FileFailure::Step::NotOwn) {
    struct stat left {};
    // lstat looks at the name itself, so even a link that points nowhere counts as still being
    // there.
    return {::lstat(file.c_str(), &left) == 0, std::nullopt};
  }
  // Too large, not a file or not to be opened: kept aside, never lost to the next write.
  return {!support::set_aside_unreadable(file, consequence, kNotWritten), std::nullopt};
}

bool own_folder(const std::filesystem::path& dir) {
  return support::check_folder_for_reading(dir).verdict == support::FolderCheck::Verdict::Own;
}

KeptText read_kept_art(const std::filesystem::path& art) {
  // In a folder that is not the user's own the art counts as absent, not as blocked.
  if (!own_folder(art.parent_path())) return {};
  return read_kept_text(art, kPageArtMaxBytes, "");
}

}  // namespace

PageStorageState KeptPageStorage::read(PageStorageTimes* times) {
  if (!keeps()) return {};
  std::lock_guard<std::mutex> turn(mutex_);
  // Copied under the same lock as the state is read, so no write of this object falls between the
  // two.
  if (times) *times = times_->known();
  // Reading shows a blocked main file as empty state; write() tells the two apart and refuses.
  PageStorageState state = read_locked().value_or(PageStorageState{});
  // The art file holds the record; an older version kept it inside the main file.
  if (auto art = read_kept_art(art_file_for(file_)).text) state.custom_art = std::move(art);
  return state;
}

// The caller must hold mutex_. An empty state means there is nothing to preserve and a write may
// go ahead; nullopt means a file is stuck at the name and must not be replaced.
std::optional<PageStorageState> KeptPageStorage::read_locked() {
  constexpr std::string_view kStartAfresh = " and the pages start from nothing";
  // Only a folder of the user's own: anything else holds nothing of theirs.
  if (!own_folder(file_.parent_path())) return PageStorageState{};
  // Another user's file (planted while the folder was open) is moved aside unread.
  KeptText kept = read_kept_text(file_, kPageStorageMaxFileBytes, kStartAfresh);
  if (kept.blocked) return std::nullopt;
  if (!kept.text) return PageStorageState{};
  if (auto parsed = json::parse(*kept.text); parsed.ok() && parsed->is_object()) return page_storage_from_json(*parsed);
  // Not the pages' state: kept aside too; while it cannot be, nothing replaces it.
  if (!support::set_aside_unreadable(file_, kStartAfresh, kNotWritten)) return std::nullopt;
  return PageStorageState{};
}

support::Result<support::Done, KeptPageStorage::WriteFailure> KeptPageStorage::write(const PageStorageChange& change) {
  if (!keeps()) return write_failure(false, "nothing is kept: there is no configuration folder");
  const std::filesystem::path dir = file_.parent_path();
  std::lock_guard<std::mutex> turn(mutex_);
  if (auto prepared = support::prepare_private_directory(dir); !prepared.ok()) return write_failure(false, prepared.error());
  // Another program on the same folder (its instance lock unguarded) takes turns with this one too.
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The mutex covers threads using this object; this advisory lock covers other processes that
  // take it too. It is held across both the read and the publish, so that neither side overwrites
  // what the other has just added.
  if (folder >= 0) (void)::flock(folder, LOCK_EX);
  std::optional<PageStorageState> current = read_locked();
  const KeptText art_on_disk = read_kept_art(art_file_for(file_));
  // From here on, failures are put into `result` instead of returned, so that control reaches the
  // close at the end, which gives up the folder lock.
  support::Result<support::Done, WriteFailure> result = support::Done{};
  if (!current || art_on_disk.blocked) {
    // An empty `current` means the main file is the stuck one; otherwise it is the art file.
    const std::filesystem::path stuck = current ? art_file_for(file_) : file_;
    result = write_failure(false, "cannot write " + stuck.string() + ": it could not be read nor moved aside");
  } else {
    // Art in its own file wins over a copy in the main file. With no art file that copy stays in
    // `current`, and publish_locked() moves it into its own file.
    if (art_on_disk.text) current->custom_art = art_on_disk.text;
    const auto now_ms = static_cast<std::uint64_t>(clock_.unix_ms_now());
    // The page's own numbering is applied first, and what is left is then compared with the
    // recorded write times.
    PageStorageChange kept_part = times_->newer_part(order_.newer_part(change), now_ms);
    // Art past its bound (sent, or too large even to send) is not kept, and neither is the record it
    // replaced: the next run must not show an older record as if it were the one chosen.
    const bool art_too_large = kept_part.art_too_large ||
        (kept_part.custom_art && *kept_part.custom_art && (*kept_part.custom_art)->size() > kPageArtMaxBytes);
    // Becomes a removal, which also lets the rest of the change pass the art bound in
    // apply_page_storage_change().
    if (art_too_large) kept_part.custom_art.emplace(std::nullopt);
    auto next = apply_page_storage_change(std::move(*current), kept_part);
    if (!next.ok()) {
      // Nothing has been published at this point, so a change past a bound leaves both files as
      // they were.
      result = write_failure(true, next.error());
    } else {
      support::clear_stale_temp_files(dir, kPageStorageTempStem);
      result = publish_locked(*next, art_on_disk.text);
      // The caller hears of a refusal although the keys sent along have been saved; just the art
      // was left out.
      if (result.ok() && art_too_large) result = write_failure(true, art_too_large_text() + ": it is not kept");
    }
    // A refused change stands in the page's order too: an older batch arriving later must not
    // bring back what it replaced. One that was not written is sent again and may pass.
    if (result.ok() || result.error().refused) {
      order_.record(kept_part);
      // Uses the same `now_ms` the change was cut with, so the comparison and the record agree on
      // the moment.
      times_->record(kept_part, now_ms);
    }
  }
  if (folder >= 0) ::close(folder);
  return result;
}

// The art first: the main file written next no longer holds an older version's copy of it.
support::Result<support::Done, KeptPageStorage::WriteFailure> KeptPageStorage::publish_locked(
    const PageStorageState& next, const std::optional<std::string>& art_on_disk) {
  const std::filesystem::path art = art_file_for(file_);
  // Unchanged art is not written again, so a change to a small key does not cost a rewrite of the
  // art file.
  if (next.custom_art != art_on_disk) {
    if (next.custom_art) {
      auto published = support::publish_atomically(art, *next.custom_art, publish_options());
      if (!published.ok()) return write_failure(false, "cannot write " + art.string() + ": " + published.error().message());
    } else if (std::error_code gone; !std::filesystem::remove(art, gone) && gone) {
      // remove() also returns false when there was no file, but without an error code; just a real
      // failure gets here.
      return write_failure(false, "cannot remove " + art.string() + ": " + gone.message());
    }
  }
  // If this fails, the new art is already in place beside the old keys. The failure counts as not
  // written, so the order is not recorded, and the same change sent again finds equal art and
  // writes the main file alone.
  auto published = support::publish_atomically(file_, local_text(next), publish_options());
  if (!published.ok()) return write_failure(false, "cannot write " + file_.string() + ": " + published.error().message());
  return support::Done{};
}

}  // namespace kivo::platform::sim
