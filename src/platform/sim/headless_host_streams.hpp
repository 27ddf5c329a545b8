#pragma once
// The event streams pages opened, by the page's document id, with what each page listens to: a
// page's stream carries only those events. A stream opened without a document id (a tool, a
// test) carries every event of its window. A shared stream (a hub) carries the events of many
// pages of one browser, of any window, each message naming the pages it is for: browsers hold
// only a few connections per host, so a browser's pages share one.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_listens.hpp"
#include "support/result.hpp"

namespace kivo::platform::sim {

// The pages a hub carries events for, at most this many at once.
inline constexpr std::size_t kMaxHubPages = 256;

class StreamFilter {
 public:
  bool wants(std::string_view event) const;
  void apply(ListenReport report);

 private:
  mutable std::mutex mutex_;
  PageListens listens_;
};

// What each page of a hub listens to, and its window.
class HubFilter {
 public:
  // The pages that listen to `event` among those `target` names ("" every window).
  std::vector<std::string> pages_for(std::string_view target, std::string_view event) const;
  // A report with no events takes the page out (it went away; a stale one changes nothing); a page
  // past the bound is refused.
  support::Status<> apply(std::string window, ListenReport report);
  // The hub found the page gone (it stopped answering): its place is freed, unless it reported
  // after its report `seq` (it is back).
  void forget(std::string_view document, std::uint64_t seq);

 private:
  struct Page {
    std::string window;
    PageListens listens;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Page, std::less<>> pages_;
};

class StreamListens {
 public:
  // Registers the filter of a new stream (subscription `id`) of document `document`; a later stream
  // of the same document (the page's reconnect) takes the reports from then on.
  void open(int id, const std::string& document, std::shared_ptr<StreamFilter> filter);
  // The same for a hub: a hub opened again starts with no pages (they report again).
  void open_hub(int id, const std::string& hub, std::shared_ptr<HubFilter> filter);
  void close(int id);
  // Hands a report to the stream of its document; fails when none is open.
  support::Status<> apply(ListenReport report);
  // Hands the report of a page of `window` to the hub `hub`; fails when it is not open.
  support::Status<> apply_to_hub(const std::string& hub, std::string window, ListenReport report);
  // Frees the places of the pages the hub `hub` found gone: {"hub":..,"gone":[{document, seq}]}.
  support::Status<> forget_in_hub(const json::Value& body);

 private:
  template <typename Filter>
  struct Open {
    int id;
    std::shared_ptr<Filter> filter;
  };
  template <typename Filter>
  void take(std::map<std::string, Open<Filter>, std::less<>>& open, int id, const std::string& name,
            std::shared_ptr<Filter> filter, bool hub);

  std::mutex mutex_;
  std::map<std::string, Open<StreamFilter>, std::less<>> by_document_;
  std::map<std::string, Open<HubFilter>, std::less<>> by_hub_;
  std::map<int, std::pair<bool, std::string>> opened_;  // id -> (a hub?, its name)
};

}  // namespace kivo::platform::sim
