/*
 * Simulates the link between the program and its pages. Calls from a page are queued to the main
 * thread and routed there, and the answer comes back through the reply object. Events go the other
 * way: they are recorded within fixed bounds and passed to the subscribers whose window matches. A
 * mutex guards the record and the subscriptions, but is not held while subscribers run.
 */
#include "platform/sim/sim_bridge.hpp"

#include "support/json_writer.hpp"

namespace kivo::platform::sim {

namespace {
// The record of emitted events (for tests) keeps the recent ones, bounded by count and by the
// size of their payloads: a long-running host that emits large events must not keep them all.
constexpr std::size_t kMaxRecorded = 4096;
// 8 shifted left by 20 is 8,388,608 bytes.
constexpr std::size_t kMaxRecordedBytes = 8u << 20;

// An estimate based on the payload written as JSON: target "pet", event "tick" and a null payload
// give 3 + 4 + 4 + 64 = 75. It serialises the payload, so deliver stores the result instead of
// computing it again on eviction.
std::size_t recorded_size(const EmittedEvent& e) {
  return e.target.size() + e.event.size() + json::write(e.payload).size() + 64;
}
}  // namespace

SimPageBridge::SimPageBridge(Scheduler& scheduler, WindowSystem& windows, AppInfo info)
    : scheduler_(scheduler), router_(windows, *this, std::move(info)) {}

void SimPageBridge::set_command_handler(CommandHandler handler) { router_.set_command_handler(std::move(handler)); }
void SimPageBridge::set_gate(CallGate gate) { router_.set_gate(std::move(gate)); }

void SimPageBridge::invoke(PageCall call, ReplyPtr reply) {
  // Shared, so that copying the queued task does not copy the call. The task also uses `this`, so
  // the bridge must still exist when it runs.
  auto shared = std::make_shared<PageCall>(std::move(call));
  bool queued = scheduler_.run_on_main([this, shared, reply] { router_.route(*shared, reply); });
  // A refused task will not run, so the page gets its answer here instead of waiting for one.
  if (!queued) reply->reject("the application is shutting down");
}

support::Status<> SimPageBridge::emit(std::string_view event, const json::Value& payload) {
  return deliver("", event, payload);
}

// An empty window name reaches the same path as emit and so addresses all windows.
support::Status<> SimPageBridge::emit_to(std::string_view window, std::string_view event, const json::Value& payload) {
  return deliver(window, event, payload);
}

support::Status<> SimPageBridge::deliver(std::string_view target, std::string_view event, const json::Value& payload) {
  if (!is_valid_event_name(event)) return support::fail("invalid event name");
  std::vector<TargetedSink> sinks;
  {
    std::lock_guard<std::mutex> g(mutex_);
    EmittedEvent record{std::string(target), std::string(event), payload};
    std::size_t size = recorded_size(record);
    // Affects the record alone; the subscribers below still receive the full payload.
    if (size > kMaxRecordedBytes) {
      record.payload = json::Value();  // too large to keep: the event is recorded without it
      size = recorded_size(record);
    }
    std::size_t drop = 0;
    // Counts the oldest records to drop until the new one fits both bounds. With 4096 small
    // records, dropping one leaves 4095 and the new one brings it back to 4096.
    while (drop < emitted_.size() &&
           (emitted_.size() - drop >= kMaxRecorded || emitted_bytes_ + size > kMaxRecordedBytes)) {
      emitted_bytes_ -= emitted_sizes_[drop];
      ++drop;
    }
    // Both containers are trimmed by the same number, because entry i of one is the size of entry
    // i of the other.
    emitted_.erase(emitted_.begin(), emitted_.begin() + static_cast<std::ptrdiff_t>(drop));
    emitted_sizes_.erase(emitted_sizes_.begin(), emitted_sizes_.begin() + static_cast<std::ptrdiff_t>(drop));
    emitted_.push_back(std::move(record));
    emitted_sizes_.push_back(size);
    emitted_bytes_ += size;
    // Matching sinks are copied under the lock and called after it, so a sink may subscribe,
    // unsubscribe or emit itself. A sink without a window also gets events aimed at a single
    // window.
    for (const auto& [id, sink] : sinks_)
      if (target.empty() || !sink.window || *sink.window == target) sinks.push_back(sink.deliver);
  }
  const std::string name(event);
  for (const auto& sink : sinks) sink(target, name, payload);
  return support::Done{};
}

int SimPageBridge::subscribe(std::string window, EventSink sink) {
  std::lock_guard<std::mutex> g(mutex_);
  int id = next_sink_++;
  // Wraps the sink to drop the target, so both kinds of subscription can be stored and called
  // alike.
  sinks_.emplace(id, Sink{std::move(window), [sink = std::move(sink)](std::string_view, const std::string& event,
                                                                      const json::Value& payload) { sink(event, payload); }});
  return id;
}

int SimPageBridge::subscribe_every_window(TargetedSink sink) {
  std::lock_guard<std::mutex> g(mutex_);
  int id = next_sink_++;
  sinks_.emplace(id, Sink{std::nullopt, std::move(sink)});
  return id;
}

void SimPageBridge::unsubscribe(int id) {
  std::lock_guard<std::mutex> g(mutex_);
  // A delivery that has already copied its sinks can still call this one afterwards, so what the
  // sink uses must live until then.
  sinks_.erase(id);
}

std::vector<EmittedEvent> SimPageBridge::emitted() const {
  std::lock_guard<std::mutex> g(mutex_);
  return std::vector<EmittedEvent>(emitted_.begin(), emitted_.end());
}

void SimPageBridge::clear_emitted() {
  std::lock_guard<std::mutex> g(mutex_);
  emitted_.clear();
  emitted_sizes_.clear();
  // Reset together with the records; a stale total would make deliver evict too early.
  emitted_bytes_ = 0;
}

// The flag and the value change under one lock, so a reader that sees answered() true finds the
// result in place. A second resolve replaces the first value, and an earlier error is not cleared.
void RecordingReply::resolve(json::Value value) {
  std::lock_guard<std::mutex> g(mutex_);
  answered_ = true;
  value_ = std::move(value);
}

void RecordingReply::reject(std::string error) {
  std::lock_guard<std::mutex> g(mutex_);
  answered_ = true;
  error_ = std::move(error);
}

bool RecordingReply::answered() const {
  std::lock_guard<std::mutex> g(mutex_);
  return answered_;
}

// Stays empty after a rejection, while a call resolved with JSON null does hold a value.
std::optional<json::Value> RecordingReply::value() const {
  std::lock_guard<std::mutex> g(mutex_);
  return value_;
}

std::optional<std::string> RecordingReply::error() const {
  std::lock_guard<std::mutex> g(mutex_);
  return error_;
}

}  // namespace kivo::platform::sim
