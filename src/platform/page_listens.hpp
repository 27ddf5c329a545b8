#pragma once
// Which events a page listens to, as the page itself reports it: the native side sends a page only
// those. Reports are untrusted input (bounded, valid names only) and may arrive out of order, so
// each carries its document and a sequence number and a stale one changes nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_value.hpp"
#include "support/result.hpp"

namespace kivo::platform {

inline constexpr std::size_t kMaxListenedEvents = 256;
inline constexpr std::size_t kMaxListenedNameBytes = 128;
inline constexpr std::size_t kMaxDocumentIdBytes = 64;

// One report: {"document":"<id>","seq":<n>,"events":["kivo://a",...]} (the whole set each time).
struct ListenReport {
  std::string document;  // a page instance; letters, digits, '-' and '_'
  std::uint64_t seq = 0;
  std::set<std::string, std::less<>> events;
};

// An error text for a report that is not an object of that shape or breaks a bound.
support::Result<ListenReport> read_listen_report(const json::Value& value);

// A document id: 1..64 bytes of letters, digits, '-' and '_'.
bool is_valid_document_id(std::string_view id);

// What one page listens to. Not locked: its owner guards it.
class PageListens {
 public:
  // Takes the report unless it is older than the last one taken from the same document; a report
  // from another document (the page reloaded) always replaces the set. False when ignored.
  bool apply(ListenReport report);
  bool wants(std::string_view event) const { return events_.find(event) != events_.end(); }
  bool reported() const { return !document_.empty(); }
  std::uint64_t seq() const { return seq_; }

 private:
  std::string document_;
  std::uint64_t seq_ = 0;
  std::set<std::string, std::less<>> events_;
};

// Per page: what it listens to and the event text queued for it, so that one flush hands each page
// everything queued since the last one. Thread-safe: events are queued from any thread.
class PageEventQueues {
 public:
  void add_page(const std::string& label);
  // Applies a page's report; false when the page is unknown or the report stale.
  bool report(std::string_view label, ListenReport report);
  // Appends render() to every page that `target` names ("" for all) and that listens to `event`;
  // render runs at most once. True when the caller must schedule a flush (none is pending yet).
  bool queue(std::string_view target, std::string_view event, const std::function<std::string()>& render);
  // What each page has waiting, in the order it was queued; the queues are left empty.
  std::vector<std::pair<std::string, std::string>> take();

 private:
  struct Page {
    PageListens listens;
    std::string pending;
  };
  std::mutex mutex_;
  std::map<std::string, Page, std::less<>> pages_;
  bool flush_due_ = false;
};

// The page side, as script text for a page's internals object (web/src/host-scripts/page-listens.js): the listener table (`listeners`,
// `addListener(event, fn)` -> stop function, `deliverEvent(event, payload)`) and `report()`,
// which sends the set of listened names through the enclosing script's `sendReport(report)`
// (a promise) once per microtask turn. `report()` and `reportSettled()` answer promises that
// settle once the native side has taken a report covering every listener added so far.
std::string page_listener_script();

}  // namespace kivo::platform
