/*
 * Decides which event text goes to which page and holds it until a flush. A page's JSON report is
 * checked by read_listen_report, then PageEventQueues::report hands it to that page's PageListens,
 * whose names queue() consults. Text gathers per page until take() collects it, with one flush
 * flag for all pages together. add_page must come first, since a report for an unknown label is
 * dropped.
 */
#include "platform/page_listens.hpp"

#include "platform/page_bridge.hpp"
#include "platform/page_scripts.hpp"
#include "support/text.hpp"

namespace kivo::platform {

std::string page_listener_script() {
  std::string js(page_scripts::kPageListens);
  support::replace_all(js, "__MAX_NAME__", std::to_string(kMaxListenedNameBytes));
  support::replace_all(js, "__MAX_EVENTS__", std::to_string(kMaxListenedEvents));
  return js;
}

bool is_valid_document_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxDocumentIdBytes && support::ascii_alnum_or(id, "-_");
}

support::Result<ListenReport> read_listen_report(const json::Value& value) {
  if (!value.is_object()) return support::fail("listen report: not an object");
  ListenReport report;
  const json::Value* document = value.find("document");
  if (!document || !document->is_string() || !is_valid_document_id(document->as_string()))
    return support::fail("listen report: invalid document");
  report.document = document->as_string();
  const json::Value* seq = value.find("seq");
  // Pages count up from one; anything but a whole non-negative number is refused.
  if (!seq || !seq->is_int() || (seq->kind() == json::Value::Kind::Int && seq->as_i64() < 0))
    return support::fail("listen report: invalid seq");
  report.seq = seq->as_u64();
  const json::Value* events = value.find("events");
  if (!events || !events->is_array()) return support::fail("listen report: events must be an array");
  // Counts the array before duplicates merge in the set, so 257 copies of one name are refused.
  if (events->as_array().size() > kMaxListenedEvents) return support::fail("listen report: too many events");
  for (const json::Value& e : events->as_array()) {
    if (!e.is_string() || e.as_string().size() > kMaxListenedNameBytes || !is_valid_event_name(e.as_string()))
      return support::fail("listen report: invalid event name");
    report.events.insert(e.as_string());
  }
  return report;
}

void PageEventQueues::add_page(const std::string& label) {
  std::lock_guard<std::mutex> g(mutex_);
  // A label already present keeps its listeners and its pending text.
  pages_.try_emplace(label);
}

bool PageEventQueues::report(std::string_view label, ListenReport report) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = pages_.find(label);
  return it != pages_.end() && it->second.listens.apply(std::move(report));
}

bool PageEventQueues::queue(std::string_view target, std::string_view event, const std::function<std::string()>& render) {
  std::string text;
  bool rendered = false;
  std::lock_guard<std::mutex> g(mutex_);
  bool schedule = false;
  for (auto& [label, page] : pages_) {
    if ((!target.empty() && label != target) || !page.listens.wants(event)) continue;
    if (!rendered) {
      // Runs with the mutex held, so render must not call back into this object.
      text = render();
      rendered = true;
    }
    page.pending += text;
    // Only the first append since the last take() asks for a flush; an event nobody listens to
    // asks for none.
    if (!flush_due_) flush_due_ = schedule = true;
  }
  return schedule;
}

std::vector<std::pair<std::string, std::string>> PageEventQueues::take() {
  std::vector<std::pair<std::string, std::string>> out;
  std::lock_guard<std::mutex> g(mutex_);
  // Cleared under the same lock that drains the queues, so text queued afterwards asks for a new
  // flush.
  flush_due_ = false;
  for (auto& [label, page] : pages_)
    if (!page.pending.empty()) out.emplace_back(label, std::exchange(page.pending, std::string()));
  return out;
}

bool PageListens::apply(ListenReport report) {
  // After seq 5, a seq of 5 or 3 from the same document is ignored, while seq 1 from another is
  // taken. A first report passes even with seq 0, as document_ is still empty and a valid id is
  // not.
  if (report.document == document_ && report.seq <= seq_) return false;
  document_ = std::move(report.document);
  seq_ = report.seq;
  events_ = std::move(report.events);
  return true;
}

}  // namespace kivo::platform
