/*
 * Decides which events reach which open stream, from the reports pages send about what they listen
 * to. StreamListens maps a document id or hub name to the filter of the newest stream opened under
 * it and passes reports on; the filters hold the listening state and answer queries. A filter is
 * shared by pointer, so one that a stream still holds keeps working after its registration ends.
 * StreamListens releases its own mutex before it calls into a filter, which then locks its own, so
 * the two locks are not held together.
 */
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

// The answer is a copy made under the lock, so the caller may use it after pages leave; the ids
// come out in map order.
std::vector<std::string> HubFilter::pages_for(std::string_view target, std::string_view event) const {
  std::vector<std::string> pages;
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& [document, page] : pages_)
    if ((target.empty() || page.window == target) && page.listens.wants(event)) pages.push_back(document);
  return pages;
}

support::Status<> HubFilter::apply(std::string window, ListenReport report) {
  std::lock_guard<std::mutex> g(mutex_);
  // Taken before the report is moved from, since its events cannot be relied on afterwards.
  const bool leaving = report.events.empty();
  auto it = pages_.find(report.document);
  if (it == pages_.end()) {
    if (leaving) return support::Done{};
    // The bound applies to newcomers alone: with 256 pages held, a known page may still report
    // while a 257th is refused.
    if (pages_.size() >= kMaxHubPages) return support::fail("too many pages share this event stream");
    it = pages_.emplace(report.document, Page{}).first;
  }
  // A stale report must return before the window is stored, or a late one could put the page back
  // in a window it has left.
  if (!it->second.listens.apply(std::move(report))) return support::Done{};  // stale
  if (leaving) pages_.erase(it);
  else it->second.window = std::move(window);
  return support::Done{};
}

void HubFilter::forget(std::string_view document, std::uint64_t seq) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = pages_.find(document);
  // With `seq` 7, a page last heard at 7 or earlier is removed; one that has since reported 8
  // stays.
  if (it != pages_.end() && it->second.listens.seq() <= seq) pages_.erase(it);
}

// A stream opened again under the same name takes its place; the earlier one's close then leaves it be.
template <typename Filter>
void StreamListens::take(std::map<std::string, Open<Filter>, std::less<>>& open, int id, const std::string& name,
                         std::shared_ptr<Filter> filter, bool hub) {
  std::lock_guard<std::mutex> g(mutex_);
  auto& slot = open[name];
  // A null filter marks a slot that operator[] has just made, which has no earlier id to
  // unregister. The erase comes before the new id is stored, so opening twice with one id keeps
  // its entry.
  if (slot.filter) opened_.erase(slot.id);
  slot = Open<Filter>{id, std::move(filter)};
  opened_[id] = {hub, name};
}

void StreamListens::open(int id, const std::string& document, std::shared_ptr<StreamFilter> filter) {
  take(by_document_, id, document, std::move(filter), false);
}

void StreamListens::open_hub(int id, const std::string& hub, std::shared_ptr<HubFilter> filter) {
  take(by_hub_, id, hub, std::move(filter), true);
}

void StreamListens::close(int id) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = opened_.find(id);
  if (it == opened_.end()) return;
  auto drop = [&](auto& open) {
    auto slot = open.find(it->second.second);
    // The slot goes only while this id still holds it, so a newer stream under the same name
    // survives.
    if (slot != open.end() && slot->second.id == id) open.erase(slot);
  };
  if (it->second.first) drop(by_hub_);
  else drop(by_document_);
  // Comes last because `drop` reads the name through `it`.
  opened_.erase(it);
}

support::Status<> StreamListens::apply(ListenReport report) {
  std::shared_ptr<StreamFilter> filter;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = by_document_.find(report.document);
    if (it == by_document_.end()) return support::fail("no event stream of this page is open");
    // The copied pointer keeps the filter alive if the stream is closed between here and the call
    // below.
    filter = it->second.filter;
  }
  filter->apply(std::move(report));
  return support::Done{};
}

support::Status<> StreamListens::apply_to_hub(const std::string& hub, std::string window, ListenReport report) {
  std::shared_ptr<HubFilter> filter;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = by_hub_.find(hub);
    if (it == by_hub_.end()) return support::fail("no shared event stream of this page is open");
    filter = it->second.filter;
  }
  return filter->apply(std::move(window), std::move(report));
}


support::Status<> StreamListens::forget_in_hub(const json::Value& body) {
  const json::Value* hub = body.find("hub");
  const json::Value* gone = body.find("gone");
  if (!hub || !hub->is_string() || !is_valid_document_id(hub->as_string())) return support::fail("gone pages: invalid hub");
  if (!gone || !gone->is_array() || gone->as_array().size() > kMaxHubPages)
    return support::fail("gone pages: `gone` must be an array of at most " + std::to_string(kMaxHubPages) + " pages");
  // The whole list is checked before a page is forgotten, so a bad last entry leaves the hub
  // unchanged.
  std::vector<std::pair<std::string, std::uint64_t>> pages;
  for (const json::Value& page : gone->as_array()) {
    const json::Value* document = page.is_object() ? page.find("document") : nullptr;
    const json::Value* seq = page.is_object() ? page.find("seq") : nullptr;
    if (!document || !document->is_string() || !is_valid_document_id(document->as_string()) || !seq || !seq->is_int() ||
        (seq->kind() == json::Value::Kind::Int && seq->as_i64() < 0))
      return support::fail("gone pages: each must be {document, seq}");
    pages.emplace_back(document->as_string(), seq->as_u64());
  }
  std::shared_ptr<HubFilter> filter;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = by_hub_.find(hub->as_string());
    if (it == by_hub_.end()) return support::fail("no shared event stream of this page is open");
    filter = it->second.filter;
  }
  // Each call locks the filter anew, so reports may come in between; the `seq` comparison keeps a
  // page that returned meanwhile.
  for (const auto& [document, seq] : pages) filter->forget(document, seq);
  return support::Done{};
}

}  // namespace kivo::platform::sim
