#pragma once
// The simulated page bridge: pages (the headless host, tests) invoke commands through it; events
// go to subscribed pages and are recorded.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/call_router.hpp"
#include "platform/page_bridge.hpp"
#include "platform/scheduler.hpp"

namespace kivo::platform::sim {

struct EmittedEvent {
  std::string target;  // "" for every page
  std::string event;
  json::Value payload;
};

class SimPageBridge final : public PageBridge {
 public:
  SimPageBridge(Scheduler& scheduler, WindowSystem& windows, AppInfo info);

  void set_command_handler(CommandHandler handler) override;
  support::Status<> emit(std::string_view event, const json::Value& payload) override;
  support::Status<> emit_to(std::string_view window, std::string_view event, const json::Value& payload) override;

  void set_gate(CallGate gate);
  // A call from a page: queued to the main thread, routed, answered through reply.
  void invoke(PageCall call, ReplyPtr reply);
  // The loop invoke queues calls to.
  Scheduler& main_loop() const { return scheduler_; }

  using EventSink = std::function<void(const std::string& event, const json::Value& payload)>;
  // Events for every page and those aimed at `window`.
  int subscribe(std::string window, EventSink sink);
  // Every event, with the window it is aimed at ("" for every page): a stream shared by pages of
  // several windows sorts them out itself.
  using TargetedSink = std::function<void(std::string_view target, const std::string& event, const json::Value& payload)>;
  int subscribe_every_window(TargetedSink sink);
  void unsubscribe(int id);

  std::vector<EmittedEvent> emitted() const;
  void clear_emitted();

 private:
  support::Status<> deliver(std::string_view target, std::string_view event, const json::Value& payload);

  Scheduler& scheduler_;
  CallRouter router_;
  mutable std::mutex mutex_;
  struct Sink {
    std::optional<std::string> window;  // none: every window's events
    TargetedSink deliver;
  };
  std::map<int, Sink> sinks_;
  int next_sink_ = 1;
  std::deque<EmittedEvent> emitted_;
  std::deque<std::size_t> emitted_sizes_;
  std::size_t emitted_bytes_ = 0;
};

// A reply that keeps the answer, for tests.
class RecordingReply final : public Reply {
 public:
  void resolve(json::Value value) override;
  void reject(std::string error) override;
  bool answered() const;
  std::optional<json::Value> value() const;
  std::optional<std::string> error() const;

 private:
  mutable std::mutex mutex_;
  bool answered_ = false;
  std::optional<json::Value> value_;
  std::optional<std::string> error_;
};

}  // namespace kivo::platform::sim
