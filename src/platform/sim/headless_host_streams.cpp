#include "platform/sim/headless_host_streams.hpp"

namespace kivo::platform::sim {

bool StreamFilter::wants(std::string_view event) const {
  std::lock_guard<std::mutex> g(mutex_);
  return listens_.wants(event);
}

void StreamFilter::apply(ListenReport report) {
  std::lock_guard<std::mutex> g(mutex_);
  listens_.apply(std::move(report));
}

void StreamListens::open(int id, const std::string& document, std::shared_ptr<StreamFilter> filter) {
  std::lock_guard<std::mutex> g(mutex_);
  auto& slot = by_document_[document];
  if (slot.filter) documents_.erase(slot.id);
  slot = Open{id, std::move(filter)};
  documents_[id] = document;
}

void StreamListens::close(int id) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = documents_.find(id);
  if (it == documents_.end()) return;
  auto open = by_document_.find(it->second);
  if (open != by_document_.end() && open->second.id == id) by_document_.erase(open);
  documents_.erase(it);
}

support::Status<> StreamListens::apply(ListenReport report) {
  std::shared_ptr<StreamFilter> filter;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = by_document_.find(report.document);
    if (it == by_document_.end()) return support::fail("no event stream of this page is open");
    filter = it->second.filter;
  }
  filter->apply(std::move(report));
  return support::Done{};
}

}  // namespace kivo::platform::sim
