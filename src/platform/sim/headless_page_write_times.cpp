/*
 * Decides which of a page's storage writes still stand against other pages' writes, by the time
 * each was made. `read_write_times` adds the times to a change that already holds its writes,
 * `newer_part` returns a copy without the outdated ones, and `record` notes what was kept for
 * later changes to be compared with. The program's clock caps the times that are compared. The
 * class takes no lock, so its callers must keep `record` from overlapping with other calls.
 */
#include "platform/sim/headless_page_write_times.hpp"

#include <algorithm>
#include <optional>

namespace kivo::platform::sim {
namespace {

std::uint64_t made_at(const std::optional<std::uint64_t>& made, std::uint64_t now_ms) {
  return made ? std::min(*made, now_ms) : now_ms;
}

std::uint64_t made_at(const std::map<std::string, std::uint64_t>& made, const std::string& key, std::uint64_t now_ms) {
  auto it = made.find(key);
  return it == made.end() ? now_ms : std::min(it->second, now_ms);
}

}  // namespace

// The change's writes must be filled in before this runs, since a time for a write it does not
// hold is refused. A failure can leave some times already set in `change`.
support::Status<> read_write_times(const json::Value& body, PageStorageChange& change) {
  const json::Value* made = body.find("made");
  if (!made) return support::Done{};
  if (!made->is_object()) return support::fail("`made` must be an object");
  if (const json::Value* set = made->find("set")) {
    if (!set->is_object()) return support::fail("`made.set` must be an object");
    for (const auto& member : set->as_object()) {
      auto at = whole_number(&member.value);
      if (!at || !change.local.count(member.key)) return support::fail("`made.set` must give written keys a whole number");
      change.local_made[member.key] = *at;
    }
  }
  const auto one = [&](const char* name, bool written, std::optional<std::uint64_t>& into) -> support::Status<> {
    const json::Value* value = made->find(name);
    if (!value) return support::Done{};
    auto at = whole_number(value);
    if (!at || !written) return support::fail(std::string("`made.") + name + "` must be a whole number, for a write made");
    into = *at;
    return support::Done{};
  };
  if (auto clear = one("clear", change.clear_local, change.clear_made); !clear.ok()) return clear;
  return one("art", change.custom_art || change.art_too_large, change.art_made);
}

bool PageWriteTimes::older(const Made& kept, const std::string& writer, std::uint64_t at, std::uint64_t now_ms) {
  // Two writes that name no page may come from different pages, so they are compared by time.
  if (!kept.known || (!writer.empty() && kept.writer == writer)) return false;
  // Equal times are not older, so the later arrival stands. The kept time is capped again because
  // the clock may have gone back: kept at 1000 with now at 900, it counts as 900, and a write made
  // at 900 stands.
  return at < std::min(kept.at, now_ms);
}

PageStorageChange PageWriteTimes::newer_part(const PageStorageChange& change, std::uint64_t now_ms) const {
  PageStorageChange newer = change;
  const std::string& writer = change.writer;
  if (newer.clear_local) {
    const std::uint64_t at = made_at(newer.clear_made, now_ms);
    if (older(clear_, writer, at, now_ms)) {
      newer.clear_local = false;
    } else {
      // Another page's writes made after this clear stay.
      for (const auto& [key, made] : keys_)
        if ((writer.empty() || made.writer != writer) && std::min(made.at, now_ms) > at) newer.clear_keeps.insert(key);
    }
  }
  for (auto it = newer.local.begin(); it != newer.local.end();) {
    const std::uint64_t at = made_at(newer.local_made, it->first, now_ms);
    auto kept = keys_.find(it->first);
    // Another page's later clear outdates a value as a later write of the key does: against a
    // clear kept at 500, a value made at 400 is dropped and one made at 500 stays.
    const bool stale = (kept != keys_.end() && older(kept->second, writer, at, now_ms)) || older(clear_, writer, at, now_ms);
    if (stale) {
      // The key is read from the entry itself, so the entry must be erased last.
      newer.local_seq.erase(it->first);
      newer.local_made.erase(it->first);
      it = newer.local.erase(it);
    } else {
      ++it;
    }
  }
  if ((newer.custom_art || newer.art_too_large) && older(art_, writer, made_at(newer.art_made, now_ms), now_ms)) {
    newer.custom_art.reset();
    newer.art_too_large.reset();
  }
  return newer;
}

void PageWriteTimes::record(const PageStorageChange& change, std::uint64_t now_ms) {
  // The clear is noted before the keys, as the page made them; the other way round it would forget
  // the times of keys written in the same change.
  if (change.clear_local) {
    clear_ = Made{true, made_at(change.clear_made, now_ms), change.writer};
    // What the clear removed no longer needs its time: the clear's stands for it.
    std::erase_if(keys_, [&](const auto& entry) { return !change.clear_keeps.count(entry.first); });
  }
  // Removals are noted too, so that another page's older value arriving afterwards does not bring
  // the key back.
  for (const auto& [key, value] : change.local) {
    (void)value;
    keys_[key] = Made{true, made_at(change.local_made, key, now_ms), change.writer};
  }
  if (change.custom_art || change.art_too_large) art_ = Made{true, made_at(change.art_made, now_ms), change.writer};
  // Thousands of keys: the oldest are forgotten (a write of one then stands as it arrives).
  while (keys_.size() > kMaxKeys) {
    auto oldest = std::min_element(keys_.begin(), keys_.end(), [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    keys_.erase(oldest);
  }
}

PageStorageTimes PageWriteTimes::known() const {
  PageStorageTimes times;
  for (const auto& [key, made] : keys_) times.local[key] = made.at;
  if (clear_.known) times.clear = clear_.at;
  return times;
}

}  // namespace kivo::platform::sim
