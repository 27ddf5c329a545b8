#include "platform/sim/headless_host_routes.hpp"

#include <algorithm>
#include <mutex>

#include "platform/page_policy.hpp"
#include "platform/sim/headless_bootstrap.hpp"
#include "platform/sim/headless_events_worker.hpp"
#include "platform/sim/headless_page_seal.hpp"
#include "platform/sim/headless_run_proof.hpp"
#include "support/json_reader.hpp"
#include "support/random.hpp"
#include "support/json_writer.hpp"

namespace kivo::platform::sim {
namespace {

constexpr std::string_view kInvokePath = "/__kivo/invoke";
constexpr std::string_view kEmitPath = "/__kivo/emit";
constexpr std::string_view kListenPath = "/__kivo/listen";
constexpr std::string_view kSimPath = "/__kivo/sim";
constexpr std::string_view kLoginLinkPath = "/__kivo/login-link";

bool token_route(std::string_view path) {
  return path == kInvokePath || path == kEmitPath || path == kListenPath || path == kSimPath || path == kLoginLinkPath ||
         path == kPageStoragePath;
}

HttpResponse plain(int status, std::string text) {
  return HttpResponse{status, "text/plain; charset=utf-8", std::move(text), {}, false};
}

HttpResponse html_notice(int status, std::string_view message) {
  std::string body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>KivoTovli</title></head><body><p>";
  body += message;
  body += "</p></body></html>";
  return HttpResponse{status, "text/html; charset=utf-8", std::move(body), {}, false};
}

constexpr std::string_view kOpenedByAnotherOrigin =
    "This address opens only from the address bar (typed or pasted) or from a program that hands it to the "
    "browser, never from another site's page.";

constexpr std::string_view kNeedsLogin =
    "Open this page from the address KivoTovli printed when it started (it signs this browser in once). "
    "Run <code>kivo-tovli --headless --announce</code> to get one.";

// A reply that hands the answer to the waiting connection.
class ForwardingReply final : public Reply {
 public:
  explicit ForwardingReply(std::function<void(HttpResponse)> done) : done_(std::move(done)) {}
  void resolve(json::Value value) override {
    settle(json::Value::object({{"ok", true}, {"value", std::move(value)}}));
  }
  void reject(std::string error) override { settle(failure_body(std::move(error))); }

 private:
  void settle(const json::Value& v) {
    std::function<void(HttpResponse)> done;
    {
      std::lock_guard<std::mutex> g(mutex_);
      done.swap(done_);
    }
    if (done) done(json_response(200, v));
  }
  std::mutex mutex_;
  std::function<void(HttpResponse)> done_;
};

// The request body as a JSON object, or the answer that refuses it.
std::optional<json::Value> object_body(const HttpRequest& request, HttpResponse& refusal) {
  auto body = json::parse(request.body);
  if (!body || !body->is_object()) {
    refusal = json_response(400, failure_body("invalid request: expected a JSON object"));
    return std::nullopt;
  }
  return std::move(*body);
}

}  // namespace

bool local_path(std::string_view p) {
  // Browsers drop tabs and line ends from an address and read "\\" as "/", so "/\t/evil" and
  // "/\\evil" would become "//evil", another host: none of them, nor spaces, may appear at all.
  if (p.empty() || p[0] != '/' || (p.size() > 1 && p[1] == '/')) return false;
  return std::none_of(p.begin(), p.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7f || c == '\\';
  });
}

namespace {

// The policy of a served page: its own scripts and the bootstrap (by its nonce), its own
// styles (and style attributes), images, sounds and data from this host alone; no framing.
std::string page_policy(std::string_view nonce) {
  return "default-src 'self'; script-src 'self' 'nonce-" + std::string(nonce) +
         "'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' data: blob:; "
         "font-src 'self' data:; connect-src 'self' data: blob:; object-src 'none'; base-uri 'none'; "
         "form-action 'self'; worker-src 'self'; " + std::string(kNoFrameAncestors);
}

// What a page's own script gets when it fetches a page: the page as built, without the bootstrap,
// and nothing in it may run or load should it ever be shown.
constexpr std::string_view kInertPagePolicy = "default-src 'none'; frame-ancestors 'none'";

}  // namespace

HttpResponse json_response(int status, const json::Value& body) {
  return HttpResponse{status, "application/json", json::write(body), {}, false};
}

json::Value failure_body(std::string error) {
  return json::Value::object({{"ok", false}, {"error", std::move(error)}});
}

void SimOpTable::add(std::string name, SimOp op) {
  std::lock_guard<std::mutex> g(mutex_);
  ops_[std::move(name)] = std::move(op);
}

SimOp SimOpTable::find(const std::string& name) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = ops_.find(name);
  return it == ops_.end() ? SimOp() : it->second;
}

bool HostRoutes::is_event_stream(const HttpRequest& head) { return head.path == kEventsPath; }

bool HostRoutes::answers_at_once(const HttpRequest& request) {
  return (request.path == kInvokePath || request.path == kListenPath || request.path == kProvePath) &&
         request.body.size() <= 64 * 1024;
}

std::optional<HttpResponse> HostRoutes::refuse_head(const HttpRequest& head) const {
  auto forbidden = [] {
    HttpResponse r = json_response(403, failure_body("forbidden"));
    r.close = true;
    return r;
  };
  const HostAuth::HostKind host = auth_.host_kind(head);
  const std::string& path = head.path;
  if (host == HostAuth::HostKind::Foreign || (host == HostAuth::HostKind::EarlierPage && path.rfind("/__kivo/", 0) == 0)) {
    HttpResponse r = plain(403, "forbidden");
    r.close = true;
    return r;
  }
  // Nothing answers a request made for another origin's page: no page (with the token), no
  // sign-in (its secret stays unused), no command. The page of a navigation says why.
  if (for_another_origin(head)) {
    const bool navigation = head.method == "GET" && (path == kLoginPath || path.rfind("/__kivo/", 0) != 0);
    HttpResponse r = navigation ? html_notice(403, kOpenedByAnotherOrigin) : plain(403, "forbidden");
    r.close = true;
    return r;
  }
  if (token_route(path)) {
    if (head.method != "POST") return plain(405, "method not allowed");
    const std::string* token = head.header("x-kivo-token");
    if (!token || !auth_.token_ok(*token)) return forbidden();
    // What the pages keep is theirs alone: the page's own name and a signed-in browser too.
    if (path == kPageStoragePath && (host != HostAuth::HostKind::Page || !auth_.has_session(head))) return forbidden();
    return std::nullopt;
  }
  if (path == kEventsPath) {
    if (head.method != "GET") return plain(405, "method not allowed");
    auto token = head.query_param("token");
    if (!token || !auth_.token_ok(*token)) return forbidden();
    auto stream = head.query_param("stream");
    if (stream && !is_valid_document_id(*stream)) return plain(400, "invalid stream");
    auto hub = head.query_param("hub");
    if (hub && !is_valid_document_id(*hub)) return plain(400, "invalid hub");
    return std::nullopt;
  }
  // The kept art is read by the page that draws it, as the pages' storage is written: the token,
  // a signed-in browser and the pages' own name.
  if (path == kKeptArtPath) {
    if (head.method != "GET") return plain(405, "method not allowed");
    const std::string* token = head.header("x-kivo-token");
    if (!token || !auth_.token_ok(*token) || host != HostAuth::HostKind::Page || !auth_.has_session(head))
      return forbidden();
    return std::nullopt;
  }
  // A page asks whether the run still holds its port: no token (whoever holds the port then would
  // get it), the pages' own name only.
  if (path == kProvePath) {
    if (head.method != "POST") return plain(405, "method not allowed");
    if (host != HostAuth::HostKind::Page) return forbidden();
    return std::nullopt;
  }
  // The events worker holds nothing secret (pages hand it the token): an asset of the pages' name.
  if (path == kEventsWorkerPath) {
    if (head.method != "GET") return plain(405, "method not allowed");
    if (host != HostAuth::HostKind::Page) return forbidden();
    return std::nullopt;
  }
  if (path != kLoginPath && path.rfind("/__kivo/", 0) == 0) return plain(404, "not found");
  if (head.method != "GET") return plain(405, "method not allowed");
  // Pages and the sign-in live under the run's own host name only: the session cookie is scoped
  // to it, and the name is never told to a request that did not use it (an old tab of an earlier
  // run's name learns how to sign in again).
  if (host != HostAuth::HostKind::Page) {
    HttpResponse r = html_notice(403, kNeedsLogin);
    r.close = true;
    return r;
  }
  return std::nullopt;
}

void HostRoutes::answer(HttpRequest request, std::function<void(HttpResponse)> done) {
  const std::string& path = request.path;
  if (path == kLoginPath) return done(answer_login(request));
  if (path.rfind("/__kivo/", 0) != 0) return done(answer_asset(request));
  if (path == kEventsWorkerPath) {
    return done(HttpResponse{200, "text/javascript; charset=utf-8", std::string(events_worker_script()),
                             {{"Content-Security-Policy", std::string(events_worker_policy())}}, false});
  }
  if (path == kKeptArtPath) return done(answer_kept_art());
  if (path == kProvePath) return done(answer_prove(auth_.run_proof_key(), request.body));
  if (path == kLoginLinkPath) {
    std::string link = std::string(kLoginPath) + "?secret=" + auth_.mint_login_secret();
    return done(json_response(200, json::Value::object({{"ok", true}, {"value", link}})));
  }

  // A page's body comes sealed under this run's keys, and opens before anything reads it. One that
  // does not open (sealed for another run or route, cut short, forged) is refused, unread.
  if (is_sealed_body(request)) {
    auto opened = open_page_body(seal_keys_, path, request.body);
    if (!opened.ok()) {
      HttpResponse r = plain(403, "forbidden: " + opened.error());
      r.close = true;
      return done(std::move(r));
    }
    request.body = std::move(*opened);
  }
  HttpResponse refusal;
  auto body = object_body(request, refusal);
  if (!body) return done(std::move(refusal));

  if (path == kInvokePath) {
    const json::Value* command = body->find("command");
    if (!command || !command->is_string())
      return done(json_response(400, failure_body("invalid request: missing command")));
    const json::Value* window = body->find("window");
    const json::Value* args = body->find("args");
    PageCall call{window && window->is_string() ? window->as_string() : std::string("main"), command->as_string(),
                  args && !args->is_null() ? *args : json::Value::object(), CallOrigin::OwnPage};
    bridge_.invoke(std::move(call), std::make_shared<ForwardingReply>(std::move(done)));
    return;
  }
  if (path == kEmitPath) {
    const json::Value* event = body->find("event");
    const json::Value* payload = body->find("payload");
    auto r = bridge_.emit(event && event->is_string() ? event->as_string() : std::string(),
                          payload ? *payload : json::Value());
    return done(json_response(200, r.ok() ? json::Value::object({{"ok", true}}) : failure_body(r.error())));
  }
  if (path == kPageStoragePath) return done(answer_page_storage(*body));
  if (path == kListenPath) {
    auto r = apply_listen_report(*body);
    return done(json_response(200, r.ok() ? json::Value::object({{"ok", true}}) : failure_body(r.error())));
  }
  // kSimPath: the guards let nothing else through.
  const json::Value* op = body->find("op");
  SimOp handler = op && op->is_string() ? ops_.find(op->as_string()) : SimOp();
  if (!handler) return done(json_response(200, failure_body("unknown sim op")));
  auto r = handler(*body);
  done(json_response(200, r.ok() ? json::Value::object({{"ok", true}, {"value", std::move(r.value())}})
                                 : failure_body(r.error())));
}

HttpResponse HostRoutes::answer_login(const HttpRequest& request) {
  auto secret = request.query_param("secret");
  if (!secret || !auth_.redeem(*secret))
    return html_notice(403, "This address was already used or is not valid: each one signs in one browser once. "
                            "Run <code>kivo-tovli --headless --announce</code> again for a new one.");
  std::string next = request.query_param("next").value_or("/pet.html");
  if (!local_path(next)) next = "/pet.html";
  HttpResponse r{303, "text/plain; charset=utf-8", "", {{"Location", next}, {"Set-Cookie", auth_.set_cookie_value()}}, false};
  return r;
}

support::Status<> HostRoutes::apply_listen_report(const json::Value& body) {
  if (body.is_object() && body.find("gone")) return streams_.forget_in_hub(body);
  auto report = read_listen_report(body);
  if (!report.ok()) return support::fail(report.error());
  const json::Value* hub = body.find("hub");
  if (!hub) return streams_.apply(std::move(report.value()));
  // A page of a shared stream names its window: the events aimed at one window reach its pages alone.
  const json::Value* window = body.find("window");
  if (!hub->is_string() || !is_valid_document_id(hub->as_string())) return support::fail("listen report: invalid hub");
  if (!window || !window->is_string() || !is_valid_document_id(window->as_string()))
    return support::fail("listen report: invalid window");
  return streams_.apply_to_hub(hub->as_string(), window->as_string(), std::move(report.value()));
}

HttpResponse HostRoutes::answer_kept_art() {
  std::optional<std::string> art = kept_.keeps() ? kept_.read().custom_art : std::nullopt;
  return HttpResponse{200, "application/json", art ? std::move(*art) : std::string("null"), {}, false};
}

HttpResponse HostRoutes::answer_page_storage(const json::Value& piece_or_batch) {
  auto piece = read_page_storage_piece(piece_or_batch);
  if (!piece.ok()) return json_response(400, failure_body("invalid request: " + piece.error()));
  std::optional<json::Value> joined;
  if (*piece) {
    auto whole = pieces_.add(std::move(**piece));
    if (!whole.ok()) return json_response(413, failure_body(whole.error()));
    if (!*whole) return json_response(200, json::Value::object({{"ok", true}}));
    joined = json::parse(**whole).value_or(json::Value());
    if (!joined->is_object()) return json_response(400, failure_body("invalid request: the pieces make no JSON object"));
  }
  const json::Value& body = joined ? *joined : piece_or_batch;
  auto change = read_page_storage_change(body);
  if (!change.ok()) return json_response(400, failure_body("invalid request: " + change.error()));
  auto written = kept_.write(*change);
  if (written.ok()) return json_response(200, json::Value::object({{"ok", true}}));
  // A refusal is final for that change; anything else may pass when the page sends it again.
  return json_response(written.error().refused ? 413 : 503, failure_body(written.error().message));
}

HttpResponse HostRoutes::answer_asset(const HttpRequest& request) {
  auto asset = assets_ ? assets_(request.target) : std::nullopt;
  if (!asset) return plain(404, "not found");
  if (asset->content_type.rfind("text/html", 0) != 0)
    return HttpResponse{asset->status, asset->content_type, std::move(asset->body), {}, false};
  // The token goes only into pages this user's own browser asked for.
  if (!auth_.has_session(request)) return html_notice(403, kNeedsLogin);
  if (!a_documents_navigation(request))
    return HttpResponse{asset->status, asset->content_type, std::move(asset->body),
                        {{"Content-Security-Policy", std::string(kInertPagePolicy)}}, false};
  const std::string nonce = support::random_hex(16);
  // The origin is new for this run: the page gets what the pages kept in earlier ones.
  std::optional<json::Value> kept;
  if (kept_.keeps()) {
    PageStorageTimes times;
    const PageStorageState state = kept_.read(&times);
    kept = bootstrap_kept_state(state, times);
  }
  std::string html = inject_bootstrap(
      asset->body, bootstrap_script(auth_.token(), window_label_for_page(asset->key), nonce, kept ? &*kept : nullptr,
                                      auth_.run_proof_key()));
  return HttpResponse{asset->status, asset->content_type, std::move(html), {{"Content-Security-Policy", page_policy(nonce)}}, false};
}

}  // namespace kivo::platform::sim
