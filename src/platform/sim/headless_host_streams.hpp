#pragma once
// The event streams pages opened, by the page's document id, with what each page listens to: a
// page's stream carries only those events. A stream opened without a document id (a tool, a
// test) carries every event of its window.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/page_listens.hpp"
#include "support/result.hpp"

namespace kivo::platform::sim {

class StreamFilter {
 public:
  bool wants(std::string_view event) const;
  void apply(ListenReport report);

 private:
  mutable std::mutex mutex_;
  PageListens listens_;
};

class StreamListens {
 public:
  // Registers the filter of a new stream (subscription `id`) of document `document`; a later stream
  // of the same document (the page's reconnect) takes the reports from then on.
  void open(int id, const std::string& document, std::shared_ptr<StreamFilter> filter);
  void close(int id);
  // Hands a report to the stream of its document; fails when none is open.
  support::Status<> apply(ListenReport report);

 private:
  struct Open {
    int id;
    std::shared_ptr<StreamFilter> filter;
  };
  std::mutex mutex_;
  std::map<std::string, Open, std::less<>> by_document_;
  std::map<int, std::string> documents_;
};

}  // namespace kivo::platform::sim
