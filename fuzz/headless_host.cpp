// The headless host's request handling without sockets: bytes of one connection are fed to the
// HTTP parser in pieces (a request's head, its body, pipelined requests), every complete head is
// judged by the guards, and what passes is answered by the routes (assets with the injected
// bootstrap, login, invoke through the simulated bridge, emit, listen reports for an open stream
// of document "d", sim operations).
// The first input byte sets the piece size. A header value "T" stands for the run's token, a Host
// "h" for the host's loopback address, a Host "p" for the pages' own name and a Cookie "c" for its
// session, so the fuzzer gets past the guards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sim/headless_host_routes.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace {

using namespace kivo;
using namespace kivo::platform::sim;

constexpr std::uint16_t kPort = 27000;

std::optional<HostAsset> lookup(std::string_view path) {
  if (path.rfind("/pet.html", 0) == 0)
    return HostAsset{"/pet.html", "<!doctype html><html><head></head><body></body></html>", "text/html; charset=utf-8"};
  if (path == "/assets/a.js") return HostAsset{"/assets/a.js", "export {}", "text/javascript"};
  return std::nullopt;
}

struct World {
  World() : routes(desktop.bridge, lookup, auth, ops, streams, kept) {
    auth.set_port(kPort);
    streams.open(1, "d", std::make_shared<StreamFilter>());
    desktop.bridge.set_command_handler([](const platform::PageCall& call, platform::ReplyPtr reply) {
      if (call.command == "fail") {
        reply->reject("refused");
      } else {
        reply->resolve(call.args);
      }
      return true;
    });
    ops.add("echo", [](const json::Value& request) -> support::Result<json::Value> { return request; });
    const std::string cookie = auth.set_cookie_value();
    session = cookie.substr(0, cookie.find(';'));
  }
  SimDesktop desktop;
  HostAuth auth;
  SimOpTable ops;
  StreamListens streams;
  KeptPageStorage kept;  // keeps nothing: no file is written while fuzzing
  HostRoutes routes;
  std::string session;
};

void stand_ins(World& world, HttpRequest& request) {
  for (auto& [name, value] : request.headers) {
    if (name == "x-kivo-token" && value == "T") value = world.auth.token();
    if (name == "host" && value == "h") value = "127.0.0.1:" + std::to_string(kPort);
    if (name == "host" && value == "p") value = world.auth.page_host() + ":" + std::to_string(kPort);
    if (name == "cookie" && value == "c") value = world.session;
  }
}

std::size_t answered_bytes = 0;

void handle(World& world, HttpRequest request) {
  stand_ins(world, request);
  if (auto refusal = world.routes.refuse_head(request)) {
    answered_bytes += serialize_response(*refusal, request.keep_alive).size();
    return;
  }
  if (HostRoutes::is_event_stream(request)) return;
  const bool keep = request.keep_alive;
  world.routes.answer(std::move(request), [keep](HttpResponse response) {
    answered_bytes += serialize_response(response, keep).size();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();  // lives for the whole run, as the host does
  if (size == 0) return 0;
  const std::size_t piece = data[0] ? data[0] : 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  HttpLimits limits;
  limits.max_body = 64 * 1024;
  HttpRequestParser parser(limits);
  for (int requests = 0; requests < 8 && !rest.empty();) {
    const std::string_view chunk = rest.substr(0, piece);
    const std::size_t used = parser.feed(chunk);
    rest.remove_prefix(std::min(used, rest.size()));
    if (parser.state() == HttpRequestParser::State::Failed) {
      HttpResponse r{parser.error_status(), "text/plain", parser.error_text(), {}, true};
      answered_bytes += serialize_response(r, false).size();
      break;
    }
    if (parser.state() == HttpRequestParser::State::Done) {
      handle(*world, parser.request());
      parser.reset();
      ++requests;
    } else if (used == 0) {
      break;  // wants more than this piece holds and took none of it
    }
  }
  world->desktop.scheduler.run_pending();  // invokes are answered on the simulated main thread
  return 0;
}
