#include "platform/sim/headless_host.hpp"

#include <charconv>

#include "platform/sim/sim_scheduler.hpp"
#include "support/json_writer.hpp"

namespace kivo::platform::sim {

std::string sse_message(const std::string& event, const json::Value& payload) {
  return "data: " + json::write(json::Value::object({{"event", event}, {"payload", payload}})) + "\n\n";
}

std::string hub_message(const std::string& event, const json::Value& payload, const std::vector<std::string>& pages) {
  json::Value::Array to;
  to.reserve(pages.size());
  for (const auto& page : pages) to.emplace_back(page);
  return "data: " + json::write(json::Value::object({{"event", event}, {"payload", payload}, {"to", json::Value(std::move(to))}})) +
         "\n\n";
}

namespace {

// Of the cookies a browser sends, only the session's are read: whatever a page under a name of the
// same site put in the browser is dropped unread, however much of it there is.
HostLimits reading_only_our_cookie(HostLimits limits, const HostAuth& auth) {
  limits.http.keeps_cookie = [&auth](std::string_view name) { return auth.is_cookie_name(name); };
  return limits;
}

}  // namespace

HeadlessHost::HeadlessHost(SimPageBridge& bridge, AssetLookup assets, HostLimits limits)
    : routes_(bridge, std::move(assets), auth_, ops_, streams_, kept_),
      bridge_(bridge),
      server_(
          HostHandlers{
              [this](const HttpRequest& head) { return routes_.refuse_head(head); },
              [](const HttpRequest& head) { return HostRoutes::is_event_stream(head); },
              [this](HttpRequest request, std::function<void(HttpResponse)> done) {
                routes_.answer(std::move(request), std::move(done));
              },
              [](const HttpRequest& request) { return HostRoutes::answers_at_once(request); },
              [this](const HttpRequest& head, std::function<bool(std::string)> send) {
                // A hub (the guards passed only a valid id) carries the events of every page that
                // joined it, whatever their window, each message naming its pages.
                if (auto hub = head.query_param("hub")) {
                  auto filter = std::make_shared<HubFilter>();
                  int id = bridge_.subscribe_every_window(
                      [send = std::move(send), filter](std::string_view target, const std::string& event,
                                                       const json::Value& payload) {
                        auto pages = filter->pages_for(target, event);
                        if (!pages.empty()) send(hub_message(event, payload, pages));
                      });
                  streams_.open_hub(id, *hub, filter);
                  return id;
                }
                std::string window = head.query_param("window").value_or("");
                if (window.empty()) window = "main";
                // A page's stream (the guards passed only a valid document id) carries what the page
                // listens to; one without a document (tools, tests) carries everything.
                auto document = head.query_param("stream");
                auto filter = document ? std::make_shared<StreamFilter>() : nullptr;
                int id = bridge_.subscribe(window, [send = std::move(send), filter](const std::string& event,
                                                                                    const json::Value& payload) {
                  if (!filter || filter->wants(event)) send(sse_message(event, payload));
                });
                if (filter) streams_.open(id, *document, filter);
                return id;
              },
              [this](int subscription) {
                bridge_.unsubscribe(subscription);
                streams_.close(subscription);
              },
          },
          reading_only_our_cookie(std::move(limits), auth_)) {}

HeadlessHost::~HeadlessHost() { stop(); }

void HeadlessHost::add_sim_op(std::string name, SimOp op) { ops_.add(std::move(name), std::move(op)); }

std::string HeadlessHost::ready_line() const {
  return "KIVO_HEADLESS_READY port=" + std::to_string(port_) + " token=" + auth_.token() + " url=" + auth_.page_origin();
}

std::string HeadlessHost::login_url() {
  return auth_.page_origin() + std::string(kLoginPath) + "?secret=" + auth_.mint_login_secret();
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

support::Status<> HeadlessHost::start(std::uint16_t port, const std::filesystem::path& kept_storage) {
  // Invokes run on the main loop: while idle, it reads and answers them itself.
  if (auto* loop = dynamic_cast<SimScheduler*>(&bridge_.main_loop())) server_.answer_on_main_loop(*loop);
  kept_.keep_in(kept_storage);
  auto bound = server_.bind(port);
  if (!bound.ok()) return support::fail(bound.error());
  port_ = bound.value();
  auth_.set_port(port_);
  server_.serve();
  return support::Done{};
}

void HeadlessHost::stop() { server_.stop(); }

}  // namespace kivo::platform::sim
