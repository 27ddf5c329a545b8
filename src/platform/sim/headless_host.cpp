#include "platform/sim/headless_host.hpp"

#include <httplib.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "platform/sim/headless_bootstrap.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/random.hpp"

namespace kivo::platform::sim {
namespace {

constexpr std::size_t kMaxBody = 8u << 20;
constexpr std::size_t kMaxQueuedEvents = 2048;
constexpr auto kKeepAlive = std::chrono::seconds(15);

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void send_json(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::write(body), "application/json");
}

json::Value failure_body(std::string error) {
  return json::Value::object({{"ok", false}, {"error", std::move(error)}});
}

// A reply that hands the answer to the waiting HTTP handler.
class PromiseReply final : public Reply {
 public:
  std::future<json::Value> answer() { return promise_.get_future(); }
  void resolve(json::Value value) override {
    settle(json::Value::object({{"ok", true}, {"value", std::move(value)}}));
  }
  void reject(std::string error) override { settle(failure_body(std::move(error))); }

 private:
  void settle(json::Value v) {
    std::lock_guard<std::mutex> g(mutex_);
    if (settled_) return;
    settled_ = true;
    promise_.set_value(std::move(v));
  }
  std::mutex mutex_;
  bool settled_ = false;
  std::promise<json::Value> promise_;
};

// Events waiting for one event-stream connection.
struct EventQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> lines;
  bool closed = false;
};

}  // namespace

struct HeadlessHost::Impl {
  SimPageBridge& bridge;
  AssetLookup assets;
  httplib::Server server;
  std::thread thread;
  std::mutex ops_mutex;
  std::map<std::string, SimOp> ops;
  std::mutex streams_mutex;
  std::vector<std::shared_ptr<EventQueue>> streams;
  std::atomic<bool> stopping{false};

  Impl(SimPageBridge& b, AssetLookup a) : bridge(b), assets(std::move(a)) {}
};

HeadlessHost::HeadlessHost(SimPageBridge& bridge, AssetLookup assets)
    : impl_(std::make_unique<Impl>(bridge, std::move(assets))), token_(support::random_hex(16)) {}

HeadlessHost::~HeadlessHost() { stop(); }

void HeadlessHost::add_sim_op(std::string name, SimOp op) {
  std::lock_guard<std::mutex> g(impl_->ops_mutex);
  impl_->ops[std::move(name)] = std::move(op);
}

std::string HeadlessHost::ready_line() const {
  return "KIVO_HEADLESS_READY port=" + std::to_string(port_) + " token=" + token_;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

support::Status<> HeadlessHost::start(std::uint16_t port) {
  Impl& im = *impl_;
  auto& server = im.server;
  // Event streams hold a worker each for as long as a page is open.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_payload_max_length(kMaxBody);
  server.set_keep_alive_max_count(1000);

  // Host check before any route: no DNS rebinding.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    const std::string p = std::to_string(port_);
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto token_ok = [this](const std::string& given) { return same_secret(given, token_); };

  server.Post("/__kivo/invoke", [this, token_ok](const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req.get_header_value("X-Kivo-Token"))) return send_json(res, 403, failure_body("forbidden"));
    auto body = json::parse(req.body);
    if (!body || !body->is_object()) return send_json(res, 400, failure_body("invalid request: expected a JSON object"));
    const json::Value* command = body->find("command");
    if (!command || !command->is_string()) return send_json(res, 400, failure_body("invalid request: missing command"));
    const json::Value* window = body->find("window");
    const json::Value* args = body->find("args");
    PageCall call{window && window->is_string() ? window->as_string() : std::string("main"), command->as_string(),
                  args && !args->is_null() ? *args : json::Value::object(), CallOrigin::OwnPage};
    auto reply = std::make_shared<PromiseReply>();
    auto answer = reply->answer();
    impl_->bridge.invoke(std::move(call), reply);
    while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (impl_->stopping) return send_json(res, 503, failure_body("the application is shutting down"));
    }
    send_json(res, 200, answer.get());
  });

  server.Post("/__kivo/emit", [this, token_ok](const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req.get_header_value("X-Kivo-Token"))) return send_json(res, 403, failure_body("forbidden"));
    auto body = json::parse(req.body);
    if (!body || !body->is_object()) return send_json(res, 400, failure_body("invalid request: expected a JSON object"));
    const json::Value* event = body->find("event");
    const json::Value* payload = body->find("payload");
    auto r = impl_->bridge.emit(event && event->is_string() ? event->as_string() : std::string(),
                                payload ? *payload : json::Value());
    send_json(res, 200, r.ok() ? json::Value::object({{"ok", true}}) : failure_body(r.error()));
  });

  server.Post("/__kivo/sim", [this, token_ok](const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req.get_header_value("X-Kivo-Token"))) return send_json(res, 403, failure_body("forbidden"));
    auto body = json::parse(req.body);
    if (!body || !body->is_object()) return send_json(res, 400, failure_body("invalid request: expected a JSON object"));
    const json::Value* op = body->find("op");
    SimOp handler;
    {
      std::lock_guard<std::mutex> g(impl_->ops_mutex);
      auto it = op && op->is_string() ? impl_->ops.find(op->as_string()) : impl_->ops.end();
      if (it != impl_->ops.end()) handler = it->second;
    }
    if (!handler) return send_json(res, 200, failure_body("unknown sim op"));
    auto r = handler(*body);
    send_json(res, 200, r.ok() ? json::Value::object({{"ok", true}, {"value", std::move(r.value())}}) : failure_body(r.error()));
  });

  server.Get("/__kivo/events", [this, token_ok](const httplib::Request& req, httplib::Response& res) {
    if (!token_ok(req.get_param_value("token"))) return send_json(res, 403, failure_body("forbidden"));
    std::string window = req.get_param_value("window");
    if (window.empty()) window = "main";
    auto queue = std::make_shared<EventQueue>();
    int sub = impl_->bridge.subscribe(window, [queue](const std::string& event, const json::Value& payload) {
      std::string line =
          "data: " + json::write(json::Value::object({{"event", event}, {"payload", payload}})) + "\n\n";
      std::lock_guard<std::mutex> g(queue->mutex);
      if (queue->lines.size() >= kMaxQueuedEvents) queue->lines.pop_front();  // a stalled reader loses old events
      queue->lines.push_back(std::move(line));
      queue->ready.notify_all();
    });
    {
      std::lock_guard<std::mutex> g(impl_->streams_mutex);
      impl_->streams.push_back(queue);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [queue, first = true](std::size_t, httplib::DataSink& sink) mutable {
          if (first) {
            first = false;
            const std::string hello = ": ready\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::deque<std::string> batch;
          {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->ready.wait_for(lock, kKeepAlive, [&] { return queue->closed || !queue->lines.empty(); });
            if (queue->closed) return false;
            batch.swap(queue->lines);
          }
          if (batch.empty()) batch.push_back(": ping\n\n");
          for (const auto& line : batch)
            if (!sink.write(line.data(), line.size())) return false;
          return true;
        },
        [this, sub, queue](bool) {
          impl_->bridge.unsubscribe(sub);
          std::lock_guard<std::mutex> g(impl_->streams_mutex);
          std::erase(impl_->streams, queue);
        });
  });

  server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/__kivo/", 0) == 0) {
      res.status = 404;
      return;
    }
    auto asset = impl_->assets ? impl_->assets(req.target) : std::nullopt;
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = asset->status;
    res.set_header("Cache-Control", "no-store");
    if (asset->content_type.rfind("text/html", 0) == 0) {
      std::string html = inject_bootstrap(asset->body, bootstrap_script(token_, window_label_for_page(asset->key)));
      res.set_content(html, asset->content_type.c_str());
    } else {
      res.set_content(asset->body, asset->content_type.c_str());
    }
  });

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return support::fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = static_cast<std::uint16_t>(bound);
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // Ready only once the accept loop runs; a stop() before that would be lost.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server.is_running()) return support::fail("the page host did not start");
  return support::Done{};
}

void HeadlessHost::stop() {
  if (!impl_ || impl_->stopping.exchange(true)) return;
  {
    std::lock_guard<std::mutex> g(impl_->streams_mutex);
    for (auto& q : impl_->streams) {
      std::lock_guard<std::mutex> qg(q->mutex);
      q->closed = true;
      q->ready.notify_all();
    }
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace kivo::platform::sim
