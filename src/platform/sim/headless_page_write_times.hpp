#pragma once
// When each kept page storage write was made: tabs of a browser write the same keys, and a batch of
// one tab can reach the program after a later batch of another (a busy machine, a retry). Of two
// pages' writes of one key, the one made later stands, whichever arrives last. Times are the pages'
// clock (the browser's, in ms since the epoch); the program's own clock bounds them, so a time
// past it (a clock set ahead, or ours set back since) orders as now and never holds a key for good.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/sim/headless_page_storage.hpp"
#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::platform::sim {

// The "made" member of a page's write, into `change`: {"set":{key:ms},"clear":ms,"art":ms}, each
// for a write the change holds; a write it does not time counts as made when it arrives.
support::Status<> read_write_times(const json::Value& body, PageStorageChange& change);

class PageWriteTimes {
 public:
  // The part of `change` made no earlier than what another page's kept write of the same key (or
  // clear, or art) was made; `now_ms` is the program's clock as the change arrives.
  PageStorageChange newer_part(const PageStorageChange& change, std::uint64_t now_ms) const;
  // Notes `change` (a newer part, written) as the kept writes.
  void record(const PageStorageChange& change, std::uint64_t now_ms);
  // When the kept writes of this run were made, key by key (removals included), and the last clear.
  PageStorageTimes known() const;

  static constexpr std::size_t kMaxKeys = 4096;

 private:
  struct Made {
    bool known = false;
    std::uint64_t at = 0;
    std::string writer;  // empty: a write that named no page
  };
  // Whether a write of `writer` made at `at` yields to the kept one: a page's own writes are ordered
  // by its own count, not by time (its clock may be set back between them).
  static bool older(const Made& kept, const std::string& writer, std::uint64_t at, std::uint64_t now_ms);

  std::map<std::string, Made> keys_;
  Made clear_;
  Made art_;
};

}  // namespace kivo::platform::sim
