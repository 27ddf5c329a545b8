#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/sim/headless_bootstrap.hpp"
#include "platform/sim/headless_host.hpp"
#include "platform/sim/headless_page_seal.hpp"
#include "platform/sim/headless_run_proof.hpp"
#include "platform/sim/headless_sim_ops.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/json.hpp"
#include "support/socket_peer/peer_user.hpp"
#include "eventually.hpp"

namespace kivo::platform::sim {
namespace {

using namespace std::chrono_literals;

// A plain TCP connection to the host, for requests no HTTP client would send.
class RawSocket {
 public:
  explicit RawSocket(std::uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(RawSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), connected_(o.connected_) {}

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until the text appears, the peer closes, or the time is up.
  std::string read_until(std::string_view needle, std::chrono::milliseconds within = 3s) {
    auto end = std::chrono::steady_clock::now() + within;
    while (received_.find(needle) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      received_.append(buf, static_cast<std::size_t>(n));
    }
    return received_;
  }
  // What has arrived by now, without waiting.
  std::string read_now() {
    char buf[65536];
    for (pollfd p{fd_, POLLIN, 0}; ::poll(&p, 1, 0) > 0;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    return received_;
  }
  // True when the peer ends the connection within the time (whatever it sent first).
  bool closed_within(std::chrono::milliseconds within) {
    read_until(std::string(1, '\0') + "never", within);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// Reads an event stream on a thread of its own until a text arrives (or the read times out).
class StreamReader {
 public:
  StreamReader(std::uint16_t port, std::string target, std::string until)
      : client_("127.0.0.1", port), until_(std::move(until)) {
    client_.set_read_timeout(5, 0);
    thread_ = std::thread([this, target = std::move(target)] {
      client_.Get(target.c_str(), [this](const char* data, size_t len) {
        received_.append(data, len);
        attached_ = true;
        return received_.find(until_) == std::string::npos;
      });
    });
  }
  ~StreamReader() {
    if (thread_.joinable()) thread_.join();
  }
  bool attached() {
    (void)kivo::testing::eventually([&] { return attached_.load(); });
    return attached_;
  }
  // Waits for the end of the reading and answers everything received.
  std::string finish() {
    thread_.join();
    return received_;
  }

 private:
  httplib::Client client_;
  std::string until_;
  std::string received_;
  std::atomic<bool> attached_{false};
  std::thread thread_;
};

class HeadlessHostTest : public ::testing::Test {
 protected:
  void SetUp() override { start_host({}); }

  void start_host(HostLimits limits) {
    desktop = std::make_unique<SimDesktop>(SimOptions{{}, {"KivoTovli", "2.1.7", "com.kivotovli.kivo"},
                                                      &support::system_clock(), SimScheduler::TaskMode::Threads, nullptr});
    desktop->bridge.set_command_handler([this](const PageCall& call, ReplyPtr reply) {
      if (call.command != "echo") return false;
      ++echoes;
      reply->resolve(json::Value::object({{"window", call.window}, {"args", call.args}}));
      return true;
    });
    host = std::make_unique<HeadlessHost>(
        desktop->bridge,
        [](std::string_view path) -> std::optional<HostAsset> {
          if (path == "/pet" || path == "/pet.html")
            return HostAsset{"/pet.html", "<!doctype html><html><head><title>p</title></head><body></body></html>",
                             "text/html; charset=utf-8", 200};
          if (path == "/app.js") return HostAsset{"/app.js", "console.log(1)", "text/javascript", 200};
          return std::nullopt;
        },
        limits);
    host->add_sim_op("ping", [](const json::Value& req) -> support::Result<json::Value> {
      const json::Value* n = req.find("n");
      if (!n || !n->is_int()) return support::fail("n must be an integer");
      return json::Value(n->as_i64() + 1);
    });
    ASSERT_TRUE(host->start(given_port, kept_storage).ok());
    loop = std::thread([this] { desktop->scheduler.run_loop(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", host->port());
    client->set_read_timeout(5, 0);
  }
  void stop_host() {
    if (!host) return;
    client.reset();
    host->stop();
    desktop->scheduler.stop();
    loop.join();
    host.reset();
  }
  void TearDown() override { stop_host(); }

  httplib::Headers auth() const { return {{"X-Kivo-Token", host->token()}}; }
  json::Value post(const std::string& path, const std::string& body, int expect_status = 200) {
    auto res = client->Post(path.c_str(), auth(), body, "application/json");
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, expect_status) << body;
    auto v = json::parse(res->body);
    EXPECT_TRUE(v.ok()) << res->body;
    return v.ok() ? *v : json::Value();
  }
  std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(host->port()) + "\r\n"; }
  // "<random>.localhost:<port>": the Host a browser sends for the pages.
  std::string page_host() const { return host->page_origin().substr(std::string("http://").size()); }
  httplib::Headers as_page(std::string cookie = {}) const {
    httplib::Headers h{{"Host", page_host()}};
    if (!cookie.empty()) h.emplace("Cookie", cookie);
    return h;
  }
  // The path and query of a fresh login address.
  std::string login_path() {
    std::string url = host->login_url();
    return url.substr(url.find("/__kivo/"));
  }
  // The session cookie ("name=value"), from a fresh login address.
  std::string sign_in() {
    auto res = client->Get(login_path().c_str(), as_page());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 303);
    std::string cookie = res->get_header_value("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }
  // The seal keys of the run's pages, from the run key a signed-in page's bootstrap carries.
  PageSealKeys page_keys() {
    const std::string page = client->Get("/pet.html", as_page(sign_in()))->body;
    const std::string marker = "var runKey = \"";
    const auto at = page.find(marker);
    EXPECT_NE(at, std::string::npos);
    return page_seal_keys(at == std::string::npos ? "" : page.substr(at + marker.size(), 64));
  }
  std::string invoke_request(const std::string& extra_headers = "") const {
    std::string body = R"({"window":"pet","command":"echo","args":{}})";
    return "POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
           "\r\nContent-Type: application/json\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  std::filesystem::path kept_storage;  // the file that keeps what the pages store, when a test gives one
  std::uint16_t given_port = 0;         // as KIVO_HEADLESS_PORT gives it; 0: an ephemeral one
  std::unique_ptr<SimDesktop> desktop;
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<httplib::Client> client;
  std::thread loop;
  std::atomic<int> echoes{0};  // the calls of the command "echo" that reached the program
};

TEST_F(HeadlessHostTest, ReadyLineNamesPortTokenAndThePagesAddress) {
  const std::string port = std::to_string(host->port());
  EXPECT_EQ(host->ready_line(), "KIVO_HEADLESS_READY port=" + port + " token=" + host->token() + " url=" + host->page_origin());
  EXPECT_EQ(host->token().size(), 32u);
  const std::string origin = host->page_origin();
  ASSERT_EQ(origin.rfind("http://", 0), 0u);
  EXPECT_EQ(origin.size(), std::string("http://").size() + 32 + std::string(".localhost:").size() + port.size()) << origin;
  EXPECT_EQ(origin.substr(origin.size() - port.size() - 11), ".localhost:" + port);
  EXPECT_EQ(host->login_url().rfind(origin + "/__kivo/login?secret=", 0), 0u);
  HeadlessHost other(desktop->bridge, nullptr);
  EXPECT_NE(other.token(), host->token());
  EXPECT_NE(other.page_origin().substr(0, 39), origin.substr(0, 39)) << "the host name is made anew for each run";
}

TEST_F(HeadlessHostTest, InvokeAnswersOrRejects) {
  auto ok = post("/__kivo/invoke", R"({"window":"pet","command":"echo","args":{"a":1}})");
  EXPECT_EQ(json::write(ok), R"({"ok":true,"value":{"window":"pet","args":{"a":1}}})");
  auto missing = post("/__kivo/invoke", R"({"window":"pet","command":"Echo","args":{}})");
  EXPECT_EQ(json::write(missing), R"({"ok":false,"error":"Command Echo not found"})");
  post("/__kivo/invoke", "not json", 400);
}

TEST_F(HeadlessHostTest, TokenAndHostAreRequired) {
  auto no_token = client->Post("/__kivo/invoke", R"({"command":"echo"})", "application/json");
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->status, 403);
  auto wrong = client->Post("/__kivo/invoke", {{"X-Kivo-Token", std::string(32, '0')}}, R"({"command":"echo"})",
                            "application/json");
  EXPECT_EQ(wrong->status, 403);
  auto events = client->Get("/__kivo/events?window=pet&token=nope");
  EXPECT_EQ(events->status, 403);
  const std::string port = std::to_string(host->port());
  for (const std::string& foreign : std::vector<std::string>{"evil.example", "127.0.0.1", "127.0.0.1:1", "localhost.evil.example",
                              page_host().substr(1), "x" + page_host(), page_host().substr(0, page_host().size() - port.size()) + "1"}) {
    auto res = client->Get("/app.js", {{"Host", foreign}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << foreign;
    auto call = client->Post("/__kivo/invoke", {{"Host", foreign}, {"X-Kivo-Token", host->token()}}, R"({"command":"echo"})",
                             "application/json");
    EXPECT_EQ(call->status, 403) << foreign;
  }
  // Tools with the token call in as 127.0.0.1 or localhost; pages come only under the run's host
  // name, and the notice on other addresses never tells it.
  for (const std::string& loopback : {"127.0.0.1:" + port, "localhost:" + port}) {
    auto call = client->Post("/__kivo/invoke", {{"Host", loopback}, {"X-Kivo-Token", host->token()}},
                             R"({"command":"echo"})", "application/json");
    EXPECT_EQ(call->status, 200) << loopback;
    auto asset = client->Get("/app.js", {{"Host", loopback}});
    EXPECT_EQ(asset->status, 403) << loopback;
    EXPECT_EQ(asset->body.find(page_host().substr(0, 32)), std::string::npos);
    EXPECT_EQ(client->Get(login_path().c_str(), {{"Host", loopback}})->status, 403) << loopback;
  }
  auto page_asset = client->Get("/app.js", as_page());
  EXPECT_EQ(page_asset->status, 200);
  EXPECT_FALSE(page_asset->has_header("Access-Control-Allow-Origin"));
  std::string upper = page_host();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(client->Get("/app.js", {{"Host", upper}})->status, 200);
}

TEST_F(HeadlessHostTest, PagesCarryTheTokenOnlyForASignedInBrowser) {
  // Anyone can fetch a page; without the session cookie it tells how to sign in and holds no token.
  auto anonymous = client->Get("/pet.html", as_page());
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 403);
  EXPECT_EQ(anonymous->body.find(host->token()), std::string::npos);
  EXPECT_EQ(anonymous->body.find("__KIVO_INTERNALS__"), std::string::npos);
  auto forged = client->Get("/pet.html", as_page("kivo_session_" + std::to_string(host->port()) + "=" + std::string(64, '0')));
  EXPECT_EQ(forged->status, 403);

  // The login address works once, and sets an HttpOnly, SameSite=Strict cookie of this host alone.
  std::string path = login_path();
  auto login = client->Get(path.c_str(), as_page());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  EXPECT_EQ(login->get_header_value("Location"), "/pet.html");
  std::string set_cookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos) << set_cookie;
  EXPECT_EQ(set_cookie.find("Domain"), std::string::npos) << set_cookie;
  EXPECT_EQ(client->Get(path.c_str(), as_page())->status, 403) << "a login address is one-time";
  EXPECT_EQ(client->Get("/__kivo/login?secret=", as_page())->status, 403);
  std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  auto page = client->Get("/pet", as_page("other=1; " + cookie));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto head = page->body.find("<head>");
  auto script = page->body.find("<script nonce=\"");
  ASSERT_NE(script, std::string::npos);
  EXPECT_EQ(script, head + 6);
  EXPECT_NE(page->body.find("var label = \"pet\""), std::string::npos);
  EXPECT_NE(page->body.find(host->token()), std::string::npos);
  // The cookie is worth nothing under another name for this host.
  auto elsewhere = client->Get("/pet", {{"Host", "127.0.0.1:" + std::to_string(host->port())}, {"Cookie", cookie}});
  EXPECT_EQ(elsewhere->status, 403);
  EXPECT_EQ(elsewhere->body.find(host->token()), std::string::npos);
  EXPECT_EQ(client->Get("/app.js", as_page())->body, "console.log(1)");
  EXPECT_EQ(client->Get("/missing", as_page())->status, 404);
}

// The sign-in's next address only goes to a path of this host: anything a browser could read as
// another host (it drops tabs and line ends, and reads "\" as "/") falls back to the pet page.
TEST_F(HeadlessHostTest, SignInGoesOnlyToAPathOfThisHost) {
  struct Case {
    const char* next;  // as sent in the query
    const char* location;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/optimizer.html", "/optimizer.html"},
           {"/optimizer.html%3Fa%3D1%23x", "/optimizer.html?a=1#x"},
           {"/a/b%2F%2Fc", "/a/b//c"},
           {"/%09/example.invalid/x", "/pet.html"},
           {"/%0A/example.invalid/x", "/pet.html"},
           {"/%0D%0A/example.invalid", "/pet.html"},
           {"/%00/example.invalid", "/pet.html"},
           {"/%7F/example.invalid", "/pet.html"},
           {"/%20/example.invalid", "/pet.html"},
           {"//example.invalid/x", "/pet.html"},
           {"/%5Cexample.invalid", "/pet.html"},
           {"/a%5C..%5C..%5Cexample.invalid", "/pet.html"},
           {"%5C%5Cexample.invalid", "/pet.html"},
           {"%09//example.invalid", "/pet.html"},
           {"http://example.invalid/", "/pet.html"},
           {"javascript:alert(1)", "/pet.html"},
           {"example.invalid", "/pet.html"},
           {"", "/pet.html"},
       }) {
    auto r = client->Get((login_path() + "&next=" + c.next).c_str(), as_page());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303) << c.next;
    EXPECT_EQ(r->get_header_value("Location"), c.location) << c.next;
  }
  EXPECT_TRUE(local_path("/"));
  EXPECT_FALSE(local_path("/\t/example.invalid"));
}

// Nothing the host answers may be framed by another origin; a page runs only its own scripts
// and the bootstrap, and tells no other origin where it came from.
TEST_F(HeadlessHostTest, EveryAnswerRefusesFraming) {
  const std::string cookie = sign_in();
  auto page = client->Get("/pet.html", as_page(cookie));
  ASSERT_EQ(page->status, 200);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
  const auto nonce_at = page->body.find("<script nonce=\"") + 15;
  const std::string nonce = page->body.substr(nonce_at, page->body.find('"', nonce_at) - nonce_at);
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_NE(policy.find("script-src 'self' 'nonce-" + nonce + "'"), std::string::npos) << policy;
  EXPECT_EQ(client->Get("/pet.html", as_page(cookie))->body.find(nonce), std::string::npos) << "a nonce serves once";

  std::vector<httplib::Result> answers;
  answers.push_back(client->Get("/pet.html", as_page(cookie)));
  answers.push_back(client->Get("/pet.html", as_page()));
  answers.push_back(client->Get("/app.js", as_page()));
  answers.push_back(client->Get("/missing", as_page()));
  answers.push_back(client->Get(login_path().c_str(), as_page()));
  answers.push_back(client->Get("/pet.html", {{"Host", "evil.example"}}));
  answers.push_back(client->Post("/__kivo/invoke", auth(), R"({"command":"echo"})", "application/json"));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i]) << i;
    EXPECT_EQ(answers[i]->get_header_value("X-Frame-Options"), "DENY") << i;
    EXPECT_NE(answers[i]->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos) << i;
    EXPECT_EQ(answers[i]->get_header_value("Referrer-Policy"), "no-referrer") << i;
  }
  // An event stream's head carries the same headers.
  RawSocket stream(host->port());
  ASSERT_TRUE(stream.send("GET /__kivo/events?window=pet&token=" + host->token() + " HTTP/1.1\r\n" + host_header() + "\r\n"));
  const std::string head = stream.read_until(": ready\n\n");
  EXPECT_NE(head.find("\r\nContent-Type: text/event-stream\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nReferrer-Policy: no-referrer\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("frame-ancestors 'none'"), std::string::npos) << head;
}

// Whether `port` can be listened on at the loopback of `family` now (a family the machine lacks
// counts as free).
bool can_listen(int family, std::uint16_t port) {
  const int probe = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return errno == EAFNOSUPPORT;
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr->sin_port = htons(port);
    len = sizeof *addr;
  } else {
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    addr->sin6_addr = in6addr_loopback;
    addr->sin6_port = htons(port);
    len = sizeof *addr;
    const int one = 1;
    ::setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&storage), len) == 0;
  const bool lacking = !bound && errno == EADDRNOTAVAIL;
  ::close(probe);
  return bound || lacking;
}

// A loopback port no one listens on now, from below the kernel's range for outgoing connections and
// for programs that ask for any port: one from that range can be taken by any of them before a
// test starts a host on it again.
std::uint16_t free_port() {
  constexpr int kLowest = 10000;
  int shared_start = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> shared_start;
  if (shared_start <= kLowest) shared_start = 32768;
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> ports(kLowest, shared_start - 1);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(ports(pick));
    if (can_listen(AF_INET, port) && can_listen(AF_INET6, port)) return port;
  }
  return 0;
}

// Every run serves the pages under a name of its own, on the same port too: nothing an earlier
// holder of the port left in the browser (a service worker, a cached page, page storage) is in the
// new origin. An old tab of an earlier name is told how to sign in, and nothing else.
TEST_F(HeadlessHostTest, EachRunHasANameOfItsOwnAndAnEarlierNameOpensNothing) {
  stop_host();
  given_port = free_port();
  ASSERT_NE(given_port, 0);
  start_host({});
  const std::string earlier = page_host();
  stop_host();
  start_host({});
  ASSERT_EQ(host->port(), given_port);
  ASSERT_NE(page_host(), earlier);
  const std::string cookie = sign_in();
  ASSERT_EQ(client->Get("/pet.html", as_page(cookie))->status, 200);

  auto old_tab = client->Get("/pet.html", {{"Host", earlier}, {"Cookie", cookie}});
  ASSERT_TRUE(old_tab);
  EXPECT_EQ(old_tab->status, 403);
  EXPECT_NE(old_tab->body.find("kivo-tovli --headless --announce"), std::string::npos) << old_tab->body;
  EXPECT_EQ(old_tab->body.find(page_host().substr(0, 32)), std::string::npos);
  EXPECT_EQ(old_tab->body.find(host->token()), std::string::npos);
  EXPECT_EQ(client->Get(login_path().c_str(), {{"Host", earlier}})->status, 403);
  for (const char* route : {"/__kivo/invoke", "/__kivo/login-link", "/__kivo/page-storage"}) {
    auto call = client->Post(route, {{"Host", earlier}, {"Cookie", cookie}, {"X-Kivo-Token", host->token()}},
                             R"({"command":"echo"})", "application/json");
    EXPECT_EQ(call->status, 403) << route;
  }
}

// What the pages store is kept by the program and handed to the next run's pages, which are under a
// new name; only a signed-in page of the run's own name with the token may write it, and only a
// signed-in page gets it.
TEST_F(HeadlessHostTest, WhatThePagesStoreReachesSignedInPagesOfTheNextRunsAlone) {
  char scratch[] = "/tmp/kivo-kept-XXXXXX";
  ASSERT_NE(::mkdtemp(scratch), nullptr);
  const std::filesystem::path root = scratch;
  kept_storage = root / "config" / "page-storage.json";
  stop_host();
  start_host({});
  const std::string cookie = sign_in();
  const std::string body = R"({"set":{"kivo_pet_skin_v1":"jinli","gone":"x","evil":"</script><script>alert(1)</script>"}})";
  auto keep = [&](httplib::Headers headers, const std::string& sent) {
    return client->Post("/__kivo/page-storage", headers, sent, "application/json");
  };
  const std::string loopback = "127.0.0.1:" + std::to_string(host->port());
  for (const httplib::Headers& refused : std::vector<httplib::Headers>{
           {{"Host", page_host()}, {"Cookie", cookie}},
           {{"Host", page_host()}, {"X-Kivo-Token", host->token()}},
           {{"Host", loopback}, {"Cookie", cookie}, {"X-Kivo-Token", host->token()}},
       }) {
    EXPECT_EQ(keep(refused, body)->status, 403);
  }
  EXPECT_FALSE(std::filesystem::exists(kept_storage)) << "nothing refused was kept";
  const httplib::Headers signed_in{{"Host", page_host()}, {"Cookie", cookie}, {"X-Kivo-Token", host->token()}};
  EXPECT_EQ(keep(signed_in, R"({"set":{"a":1}})")->status, 400);
  auto kept = keep(signed_in, body);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->body, R"({"ok":true})");
  EXPECT_EQ(keep(signed_in, R"({"set":{"gone":null},"customArt":"{\"mode\":\"m\"}"})")->body, R"({"ok":true})");
  // A page of this run starts from when each key was last written, a removal included: a tab that
  // missed the removal cannot bring the value back into it.
  auto same_run = client->Get("/pet.html", as_page(cookie));
  ASSERT_EQ(same_run->status, 200);
  EXPECT_NE(same_run->body.find(R"("gone":)"), std::string::npos);
  EXPECT_NE(same_run->body.find(R"("made":{"evil":)"), std::string::npos) << same_run->body.substr(0, 600);
  EXPECT_NE(same_run->body.find(R"("clearMade":null)"), std::string::npos);

  const std::string earlier = page_host();
  stop_host();
  start_host({});
  ASSERT_NE(page_host(), earlier);
  auto anonymous = client->Get("/pet.html", as_page());
  EXPECT_EQ(anonymous->body.find("jinli"), std::string::npos);
  const std::string later_cookie = sign_in();
  auto page = client->Get("/pet.html", as_page(later_cookie));
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(R"("kivo_pet_skin_v1":"jinli")"), std::string::npos) << page->body;
  EXPECT_EQ(page->body.find(R"("gone")"), std::string::npos);
  // A kept text cannot end the bootstrap's element.
  EXPECT_EQ(page->body.find("</script>"), page->body.rfind("</script>"));
  // The times are this run's: the next run's pages all start from the same kept values.
  EXPECT_NE(page->body.find(R"("made":{},"clearMade":null)"), std::string::npos);
  // The art is not in the page; the page that draws it fetches it, as it writes it: with the
  // token, a signed-in browser and the pages' own name.
  const std::string art = R"({"mode":"m"})";
  EXPECT_EQ(page->body.find(R"(\"mode\")"), std::string::npos);
  const httplib::Headers later{{"Host", page_host()}, {"Cookie", later_cookie}, {"X-Kivo-Token", host->token()}};
  auto fetched = client->Get("/__kivo/kept-art", later);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, art);
  for (const httplib::Headers& refused : std::vector<httplib::Headers>{
           {{"Host", page_host()}, {"Cookie", later_cookie}},
           {{"Host", page_host()}, {"X-Kivo-Token", host->token()}},
           {{"Host", "127.0.0.1:" + std::to_string(host->port())}, {"Cookie", later_cookie}, {"X-Kivo-Token", host->token()}},
       }) {
    EXPECT_EQ(client->Get("/__kivo/kept-art", refused)->status, 403);
  }

  // Past a bound the change is refused for good (the page does not send it again), and the record
  // it replaced is not handed to later pages as if it were the one chosen.
  auto too_large = keep(later, R"({"customArt":")" + std::string(kPageArtMaxBytes + 1, 'a') + R"("})");
  EXPECT_EQ(too_large->status, 413);
  EXPECT_NE(too_large->body.find("custom art would pass"), std::string::npos) << too_large->body.substr(0, 200);
  EXPECT_EQ(client->Get("/__kivo/kept-art", later)->body, "null");
  std::filesystem::remove_all(root);
}

TEST_F(HeadlessHostTest, LoginLinksAreMintedWithTheToken) {
  auto link = post("/__kivo/login-link", "{}");
  ASSERT_TRUE(link.find("value") && link.find("value")->is_string());
  auto res = client->Get(link.find("value")->as_string().c_str(), as_page());
  EXPECT_EQ(res->status, 303);
  auto refused = client->Post("/__kivo/login-link", "{}", "application/json");
  EXPECT_EQ(refused->status, 403);
}

TEST_F(HeadlessHostTest, EventStreamDeliversEventsForTheWindow) {
  StreamReader stream(host->port(), "/__kivo/events?window=pet&token=" + host->token(), "kivo://pet-farewell");
  ASSERT_TRUE(stream.attached());
  ASSERT_TRUE(desktop->bridge.emit_to("optimizer", "kivo://optimizer-only", json::Value(1)).ok());
  auto emitted = post("/__kivo/emit", R"({"window":"optimizer","event":"kivo://pet-farewell","payload":{"a":"é"}})");
  EXPECT_EQ(json::write(emitted), R"({"ok":true})");
  const std::string received = stream.finish();
  EXPECT_EQ(received.rfind(": ready\n\n", 0), 0u);
  EXPECT_NE(received.find(R"(data: {"event":"kivo://pet-farewell","payload":{"a":"é"}})"), std::string::npos);
  EXPECT_EQ(received.find("optimizer-only"), std::string::npos);
  auto bad = post("/__kivo/emit", R"({"event":"no spaces allowed"})");
  EXPECT_EQ(json::write(bad), R"({"ok":false,"error":"invalid event name"})");
}

TEST_F(HeadlessHostTest, APageStreamCarriesOnlyTheEventsThePageReported) {
  StreamReader stream(host->port(), "/__kivo/events?window=pet&stream=doc1&token=" + host->token(), "kivo://end");
  ASSERT_TRUE(stream.attached());
  ASSERT_TRUE(desktop->bridge.emit("kivo://a", json::Value("before the report")).ok());
  EXPECT_EQ(json::write(post("/__kivo/listen", R"({"document":"doc1","seq":2,"events":["kivo://a","kivo://end"]})")),
            R"({"ok":true})");
  // Late and stale: the set of seq 2 stays.
  EXPECT_EQ(json::write(post("/__kivo/listen", R"({"document":"doc1","seq":1,"events":[]})")), R"({"ok":true})");
  ASSERT_TRUE(desktop->bridge.emit("kivo://b", json::Value("not listened")).ok());
  ASSERT_TRUE(desktop->bridge.emit("kivo://a", json::Value("after")).ok());
  ASSERT_TRUE(desktop->bridge.emit("kivo://end", json::Value()).ok());
  const std::string received = stream.finish();
  EXPECT_EQ(received.find("before the report"), std::string::npos);
  EXPECT_EQ(received.find("not listened"), std::string::npos);
  EXPECT_NE(received.find(R"(data: {"event":"kivo://a","payload":"after"})"), std::string::npos);

  // Reports need an open stream of their document and a valid shape; stream ids are checked on the head.
  for (int i = 0; i < 200 && json::write(post("/__kivo/listen", R"({"document":"doc1","seq":3,"events":[]})")) == R"({"ok":true})"; ++i)
    std::this_thread::sleep_for(10ms);  // the closed stream lets go of its document
  EXPECT_EQ(json::write(post("/__kivo/listen", R"({"document":"doc1","seq":4,"events":[]})")),
            R"({"ok":false,"error":"no event stream of this page is open"})");
  EXPECT_EQ(json::write(post("/__kivo/listen", R"({"document":"doc1","seq":5,"events":["a b"]})")),
            R"({"ok":false,"error":"listen report: invalid event name"})");
  EXPECT_EQ(client->Post("/__kivo/listen", R"({"document":"doc1","seq":6,"events":[]})", "application/json")->status, 403);
  auto bad_stream = client->Get(("/__kivo/events?window=pet&stream=a%20b&token=" + host->token()).c_str());
  ASSERT_TRUE(bad_stream);
  EXPECT_EQ(bad_stream->status, 400);
}

// The pages of a browser share one stream (a hub): each page reports what it listens to and its
// window, and each event goes out once, naming the pages it is for.
TEST_F(HeadlessHostTest, AHubCarriesEachPagesEventsOnceNamingThePages) {
  const std::string hub = "hub1";
  StreamReader stream(host->port(), "/__kivo/events?hub=" + hub + "&token=" + host->token(), "kivo://end");
  ASSERT_TRUE(stream.attached());
  auto report = [&](const std::string& document, const std::string& window, int seq, const std::string& events) {
    return json::write(post("/__kivo/listen", R"({"document":")" + document + R"(","hub":")" + hub + R"(","window":")" +
                                                  window + R"(","seq":)" + std::to_string(seq) + R"(,"events":)" +
                                                  events + "}"));
  };
  EXPECT_EQ(report("pet1", "pet", 1, R"(["kivo://a","kivo://end"])"), R"({"ok":true})");
  EXPECT_EQ(report("pet2", "pet", 1, R"(["kivo://a"])"), R"({"ok":true})");
  EXPECT_EQ(report("panel", "optimizer", 1, R"(["kivo://a","kivo://b"])"), R"({"ok":true})");
  EXPECT_EQ(report("gone", "optimizer", 1, R"(["kivo://a"])"), R"({"ok":true})");
  EXPECT_EQ(report("gone", "optimizer", 2, "[]"), R"({"ok":true})");  // the page went away
  EXPECT_EQ(report("panel", "optimizer", 0, "[]"), R"({"ok":true})");  // stale: changes nothing
  EXPECT_EQ(report("x", "a window", 1, "[]"), R"({"ok":false,"error":"listen report: invalid window"})");
  EXPECT_EQ(json::write(post("/__kivo/listen", R"({"document":"x","hub":"other","window":"pet","seq":1,"events":[]})")),
            R"({"ok":false,"error":"no shared event stream of this page is open"})");

  ASSERT_TRUE(desktop->bridge.emit("kivo://a", json::Value(1)).ok());
  ASSERT_TRUE(desktop->bridge.emit_to("pet", "kivo://a", json::Value(2)).ok());
  ASSERT_TRUE(desktop->bridge.emit_to("optimizer", "kivo://b", json::Value(3)).ok());
  ASSERT_TRUE(desktop->bridge.emit_to("pet", "kivo://b", json::Value(4)).ok());
  ASSERT_TRUE(desktop->bridge.emit("kivo://c", json::Value(5)).ok());
  ASSERT_TRUE(desktop->bridge.emit_to("pet", "kivo://end", json::Value()).ok());
  const std::string received = stream.finish();
  EXPECT_EQ(received.rfind(": ready\n\n", 0), 0u);
  EXPECT_EQ(received.substr(received.find("data:")),
            "data: {\"event\":\"kivo://a\",\"payload\":1,\"to\":[\"panel\",\"pet1\",\"pet2\"]}\n\n"
            "data: {\"event\":\"kivo://a\",\"payload\":2,\"to\":[\"pet1\",\"pet2\"]}\n\n"
            "data: {\"event\":\"kivo://b\",\"payload\":3,\"to\":[\"panel\"]}\n\n"
            "data: {\"event\":\"kivo://end\",\"payload\":null,\"to\":[\"pet1\"]}\n\n");

  auto bad_hub = client->Get(("/__kivo/events?hub=a%20b&token=" + host->token()).c_str());
  ASSERT_TRUE(bad_hub);
  EXPECT_EQ(bad_hub->status, 400);
}

// A hub holds places for a bounded number of pages: a page refused one is told why, and the
// places of pages the hub found gone (they stopped answering) are freed for it, unless such a page
// reported again since (it is back).
TEST_F(HeadlessHostTest, AFullHubRefusesAPageAloudAndFreesThePlacesOfPagesFoundGone) {
  const std::string hub = "hub2";
  StreamReader stream(host->port(), "/__kivo/events?hub=" + hub + "&token=" + host->token(), "kivo://end");
  ASSERT_TRUE(stream.attached());
  auto report = [&](const std::string& document, int seq) {
    return json::write(post("/__kivo/listen", R"({"document":")" + document + R"(","hub":")" + hub +
                                                  R"(","window":"pet","seq":)" + std::to_string(seq) +
                                                  R"(,"events":["kivo://a","kivo://end"]})"));
  };
  for (std::size_t i = 0; i < kivo::platform::sim::kMaxHubPages; ++i) ASSERT_EQ(report("p" + std::to_string(i), 1), R"({"ok":true})");
  EXPECT_EQ(report("late", 1), R"({"ok":false,"error":"too many pages share this event stream"})");

  // The hub sends that report sealed, as the pages send theirs: one sealed for another route (or
  // under another run's keys) frees nothing.
  const PageSealKeys keys = page_keys();
  const std::string gone = R"({"hub":")" + hub + R"(","gone":[{"document":"p0","seq":1},{"document":"p1","seq":0}]})";
  auto sealed_gone = [&](const PageSealKeys& under, const char* route) {
    auto res = client->Post("/__kivo/listen", auth(), seal_page_body(under, route, std::string(16, 'n'), gone),
                            std::string(kSealedBodyType));
    return res ? res->status : 0;
  };
  EXPECT_EQ(sealed_gone(keys, "/__kivo/invoke"), 403);
  EXPECT_EQ(sealed_gone(page_seal_keys(std::string(64, '0')), "/__kivo/listen"), 403);
  EXPECT_EQ(report("late", 2), R"({"ok":false,"error":"too many pages share this event stream"})");
  EXPECT_EQ(sealed_gone(keys, "/__kivo/listen"), 200);
  EXPECT_EQ(report("late", 3), R"({"ok":true})");
  EXPECT_EQ(report("later", 1), R"({"ok":false,"error":"too many pages share this event stream"})") << "p1 reported after";
  for (const char* bad : {
           R"({"hub":"hub2","gone":{}})",
           R"({"hub":"hub2","gone":[{"document":"p2"}]})",
           R"({"hub":"hub2","gone":[{"document":"a b","seq":1}]})",
           R"({"hub":"hub2","gone":[{"document":"p2","seq":-1}]})",
           R"({"hub":"a b","gone":[]})",
       }) {
    EXPECT_FALSE(post("/__kivo/listen", bad).find("ok")->as_bool()) << bad;
  }
  EXPECT_EQ(json::write(post("/__kivo/listen", R"({"hub":"other","gone":[]})")),
            R"({"ok":false,"error":"no shared event stream of this page is open"})");

  ASSERT_TRUE(desktop->bridge.emit("kivo://a", json::Value(1)).ok());
  ASSERT_TRUE(desktop->bridge.emit_to("pet", "kivo://end", json::Value()).ok());
  const std::string received = stream.finish();
  const std::string first = received.substr(received.find("data:"), received.find("\n\n", received.find("data:")));
  EXPECT_NE(first.find("\"late\""), std::string::npos);
  EXPECT_NE(first.find("\"p1\""), std::string::npos);
  EXPECT_EQ(first.find("\"p0\""), std::string::npos);
}

// The worker that holds a browser's stream is a script of the pages' own name, whose policy lets
// it connect to its own origin alone; a page's policy lets it start workers of its own origin alone.
TEST_F(HeadlessHostTest, TheEventsWorkerIsServedUnderThePagesNameWithItsOwnPolicy) {
  auto worker = client->Get("/__kivo/events-worker.js", as_page());
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->status, 200);
  EXPECT_EQ(worker->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(worker->get_header_value("Content-Security-Policy"), "default-src 'none'; connect-src 'self'; frame-ancestors 'none'");
  EXPECT_NE(worker->body.find("/__kivo/events?hub="), std::string::npos);
  EXPECT_EQ(worker->body.find(host->token()), std::string::npos);
  EXPECT_EQ(client->Get("/__kivo/events-worker.js")->status, 403);
  const std::string policy = client->Get("/pet.html", as_page(sign_in()))->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("worker-src 'self';"), std::string::npos) << policy;
}

// A page tells its run from whoever holds the port later by a challenge: only the run answers it
// with the HMAC under the key the page's bootstrap carries. No request needs the token or carries
// the key, and no one but a signed-in page of the run's own name gets the key.
TEST_F(HeadlessHostTest, TheRunAnswersItsPagesChallengeWithTheKeyOnlyItsPagesHold) {
  const std::string page = client->Get("/pet.html", as_page(sign_in()))->body;
  const std::string marker = "var runKey = \"";
  const auto at = page.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::string key = page.substr(at + marker.size(), 64);
  ASSERT_EQ(page.compare(at + marker.size() + 64, 1, "\""), 0) << "the key is 64 hex digits";
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  EXPECT_EQ(key.find(host->token()), std::string::npos);
  for (const std::string& told : {client->Get("/pet.html", as_page())->body, host->ready_line(), host->login_url(),
                                  client->Get("/__kivo/events-worker.js", as_page())->body})
    EXPECT_EQ(told.find(key), std::string::npos) << told;

  const std::string challenge = "0123456789abcdef0123456789abcdef";
  auto proved = client->Post("/__kivo/prove", as_page(), R"({"challenge":")" + challenge + R"("})", "application/json");
  ASSERT_TRUE(proved);
  EXPECT_EQ(proved->status, 200);
  EXPECT_EQ(proved->body, R"({"ok":true,"value":")" + run_proof(key, challenge) + R"("})");
  EXPECT_NE(run_proof(key, challenge), run_proof(key, challenge.substr(1) + "0"));

  // Only under the pages' name, only POST, only a challenge of the page's shape.
  const std::string port = std::to_string(host->port());
  for (const std::string& other : {"127.0.0.1:" + port, "localhost:" + port, std::string(32, 'a') + ".localhost:" + port})
    EXPECT_EQ(client->Post("/__kivo/prove", {{"Host", other}}, R"({"challenge":")" + challenge + R"("})",
                           "application/json")->status, 403) << other;
  EXPECT_EQ(client->Get("/__kivo/prove", as_page())->status, 405);
  for (const char* body : {"", "[]", "{}", R"({"challenge":1})", R"({"challenge":"0123456789abcde"})",
                           R"({"challenge":"0123456789abcdef 0123456789abcdef"})"}) {
    auto refused = client->Post("/__kivo/prove", as_page(), body, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << body;
  }
  EXPECT_EQ(client->Post("/__kivo/prove", as_page(), R"({"challenge":")" + std::string(129, 'a') + R"("})",
                         "application/json")->status, 400);
}

// What a page sends with its token goes sealed under keys made from the run's proof key: the run
// opens it before anything reads it, and refuses, unread and without running it, a body sealed
// under another run's keys or for another route (a request a browser sent again to a later run).
TEST_F(HeadlessHostTest, APagesSealedCallOpensOnlyUnderThisRunsKeys) {
  const PageSealKeys keys = page_keys();
  const std::string call = R"({"window":"pet","command":"echo","args":{"a":"secret"}})";
  auto send = [&](const std::string& body) {
    return client->Post("/__kivo/invoke", auth(), body, std::string(kSealedBodyType));
  };
  auto opened = send(seal_page_body(keys, "/__kivo/invoke", std::string(16, 'n'), call));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
  EXPECT_EQ(opened->body, R"({"ok":true,"value":{"window":"pet","args":{"a":"secret"}}})");
  EXPECT_EQ(echoes.load(), 1);

  for (const std::string& refused : {seal_page_body(page_seal_keys(std::string(64, '0')), "/__kivo/invoke", std::string(16, 'n'), call),
                                     seal_page_body(keys, "/__kivo/emit", std::string(16, 'n'), call), call}) {
    auto answer = send(refused);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403) << answer->body;
  }
  EXPECT_EQ(echoes.load(), 1) << "nothing of a body that does not open runs";
  // The same body as plain JSON (a tool with the ready line's token) still runs.
  EXPECT_EQ(json::write(post("/__kivo/invoke", call)), R"({"ok":true,"value":{"window":"pet","args":{"a":"secret"}}})");
}

TEST_F(HeadlessHostTest, SimOperations) {
  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"ping","n":41})")), R"({"ok":true,"value":42})");
  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"ping"})")), R"({"ok":false,"error":"n must be an integer"})");
  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"nope"})")), R"({"ok":false,"error":"unknown sim op"})");
}

TEST_F(HeadlessHostTest, AccessibilityTreeAndWindowListOperations) {
  add_accessibility_sim_ops(*host, *desktop);
  auto built = post("/__kivo/sim", R"({"op":"ax_tree","pid":100,"windows":[{"role":"AXWindow","frame":[0,0,800,600],
    "children":[{"role":"AXTextArea","frame":[10,500,400,60],"focused":true,"classes":"ProseMirror x",
    "selection":[3,0],"value":"hi","settable":["AXValue"]}]}]})");
  EXPECT_EQ(json::write(built), R"({"ok":true,"value":2})");
  desktop->accessibility.set_trusted(true);
  auto app = desktop->accessibility.application(100);
  auto focused = desktop->accessibility.copy_attribute(app, "AXFocusedUIElement");
  ASSERT_EQ(focused.error, AxError::Ok);
  const auto& area = std::get<AxElement>(focused.value);
  EXPECT_EQ(desktop->accessibility.copy_attribute(area, "AXValue").value, AxValue(std::string("hi")));
  EXPECT_EQ(desktop->accessibility.copy_attribute(area, "AXSelectedTextRange").value, AxValue(AxRange{3, 0}));
  EXPECT_TRUE(desktop->accessibility.is_settable(area, "AXValue"));

  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"window_list","windows":[{"pid":100,"name":"Notes","frame":[0,0,800,600],"number":7,"layer":3,"alpha":0.5}]})")),
            R"({"ok":true,"value":null})");
  auto windows = desktop->workspace.on_screen_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].number, 7u);
  EXPECT_EQ(windows[0].layer, 3);
  EXPECT_EQ(windows[0].alpha, 0.5);

  // Bad input is named and leaves nothing half-built.
  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"ax_tree","pid":100,"windows":[{"frame":[0,0,1,1]}]})")),
            R"({"ok":false,"error":"every node needs a `role` string"})");
  EXPECT_EQ(desktop->accessibility.copy_attribute(desktop->accessibility.application(100), "AXFocusedUIElement").error,
            AxError::NoValue);
  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"ax_tree","pid":-4,"windows":[]})")),
            R"({"ok":false,"error":"field `pid`: must be a positive process id"})");
  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"window_list","windows":[{"pid":1,"frame":[0,0,"x",1],"number":1}]})")),
            R"({"ok":false,"error":"`frame` entries must be a finite number"})");
  EXPECT_EQ(json::write(post("/__kivo/sim", R"({"op":"ax_latency","ms":-1})")),
            R"j({"ok":false,"error":"missing field `ms` (0 to 600000)"})j");
}

TEST_F(HeadlessHostTest, KeptAliveConnectionAnswersPipelinedAndChunkedRequests) {
  RawSocket s(host->port());
  ASSERT_TRUE(s.connected());
  std::string chunked = "POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "11\r\n{\"command\":\"echo\"\r\n1;ext=1\r\n}\r\n0\r\n\r\n";
  ASSERT_TRUE(s.send(invoke_request() + chunked + invoke_request("Connection: close\r\n")));
  std::string got = s.read_until("Connection: close\r\n\r\n");
  EXPECT_TRUE(s.closed_within(2s));
  std::size_t answers = 0;
  for (std::size_t at = got.find("HTTP/1.1 200"); at != std::string::npos; at = got.find("HTTP/1.1 200", at + 1)) ++answers;
  EXPECT_EQ(answers, 3u) << got;
  EXPECT_NE(got.find(R"({"ok":true,"value":{"window":"main","args":{}}})"), std::string::npos) << got;
}

// An answer larger than the socket takes at once goes out whole, and the connection then answers
// the next request: the part the answering thread could not send is finished in order.
TEST_F(HeadlessHostTest, KeptAliveConnectionSendsLargeAnswersWholeAndGoesOn) {
  RawSocket s(host->port(), 4096);
  ASSERT_TRUE(s.connected());
  const std::string big(3u << 20, 'k');
  const std::string body = R"({"window":"pet","command":"echo","args":{"text":")" + big + R"(","end":"mark-1"}})";
  ASSERT_TRUE(s.send("POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body));
  std::this_thread::sleep_for(300ms);  // the answer stalls on the small window before it is read
  std::string got = s.read_until("mark-1", 10s);
  ASSERT_NE(got.find("mark-1"), std::string::npos);
  ASSERT_TRUE(s.send(invoke_request()));
  got = s.read_until(R"("args":{}}})", 5s);
  // The first answer: its head, then exactly Content-Length bytes holding the echoed text.
  const std::size_t head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::size_t length_at = got.find("Content-Length: ");
  ASSERT_LT(length_at, head_end);
  const std::size_t length = std::stoul(got.substr(length_at + 16));
  ASSERT_GE(got.size(), head_end + 4 + length);
  auto first = json::parse(got.substr(head_end + 4, length));
  ASSERT_TRUE(first.ok());
  const json::Value* text = first->find("value") ? first->find("value")->find("args")->find("text") : nullptr;
  ASSERT_TRUE(text && text->is_string());
  EXPECT_EQ(text->as_string(), big);
  // Right after it, the second answer, whole.
  const std::string rest = got.substr(head_end + 4 + length);
  EXPECT_EQ(rest.rfind("HTTP/1.1 200", 0), 0u) << rest.substr(0, 200);
  EXPECT_NE(rest.find(R"("args":{}}})"), std::string::npos) << rest;
}

// A request refused on its head gets its answer at once: the body (here endless) is never read.
TEST_F(HeadlessHostTest, RefusesOnTheHeadBeforeReadingTheBody) {
  struct Case {
    const char* name;
    std::string head;
    const char* status;
  };
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"no token", "POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + chunked, "HTTP/1.1 403"},
      {"foreign host", "POST /__kivo/invoke HTTP/1.1\r\nHost: evil.example\r\nX-Kivo-Token: " + host->token() + "\r\n" + chunked,
       "HTTP/1.1 403"},
      {"sized over the limit", "POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                                   "\r\nContent-Length: 1073741824\r\n\r\n",
       "HTTP/1.1 413"},
  };
  for (const auto& c : cases) {
    RawSocket s(host->port());
    ASSERT_TRUE(s.send(c.head));
    ASSERT_TRUE(s.send("40000\r\n" + std::string(64 * 1024, 'x')));
    EXPECT_EQ(s.read_until("\r\n\r\n").rfind(c.status, 0), 0u) << c.name;
  }
}

TEST_F(HeadlessHostTest, ChunkedBodiesAreCappedLikeSizedOnes) {
  RawSocket s(host->port());
  ASSERT_TRUE(s.send("POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                     "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "100000\r\n" + std::string(1u << 20, 'x') + "\r\n";
  bool answered = false;
  for (int i = 0; i < 12 && !answered; ++i) {
    if (!s.send(chunk)) break;  // the host closed after answering
    answered = s.read_until("\r\n\r\n", 10ms).find("HTTP/1.1 413") != std::string::npos;
  }
  EXPECT_EQ(s.read_until("\r\n\r\n").rfind("HTTP/1.1 413", 0), 0u);
}

TEST_F(HeadlessHostTest, MalformedRequestsGetAClearStatus) {
  const std::pair<std::string, const char*> cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"GET /app.js HTTP/2.0\r\n\r\n", "HTTP/1.1 505"},
      {"GET /app.js HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
      {"POST /__kivo/sim HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400"},
      {"POST /__kivo/sim HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501"},
      {"GET /app.js HTTP/1.1\r\n folded\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const auto& [request, status] : cases) {
    RawSocket s(host->port());
    ASSERT_TRUE(s.send(request));
    EXPECT_EQ(s.read_until("\r\n\r\n").rfind(status, 0), 0u) << request.substr(0, 40);
  }
}

// Slow clients hold no worker: 200 connections dribbling header lines and 100 open event streams
// leave invoke answering at once; the dribblers are cut off at the request deadline.
TEST_F(HeadlessHostTest, SlowClientsDoNotStallInvoke) {
  stop_host();
  HostLimits limits;
  limits.request_deadline = 1500ms;
  start_host(limits);
  std::vector<RawSocket> slow;
  for (int i = 0; i < 200; ++i) {
    slow.emplace_back(host->port());
    ASSERT_TRUE(slow.back().send("POST /__kivo/invoke HTTP/1.1\r\n"));
  }
  std::vector<RawSocket> streams;
  for (int i = 0; i < 100; ++i) {
    streams.emplace_back(host->port());
    ASSERT_TRUE(streams.back().send("GET /__kivo/events?window=pet&token=" + host->token() + " HTTP/1.1\r\n" + host_header() + "\r\n"));
  }
  for (auto& s : streams) ASSERT_NE(s.read_until(": ready\n\n").find(": ready"), std::string::npos);
  for (auto& s : slow) ASSERT_TRUE(s.send("X-Dribble: 1\r\n"));

  auto started = std::chrono::steady_clock::now();
  auto ok = post("/__kivo/invoke", R"({"window":"pet","command":"echo","args":{}})");
  EXPECT_EQ(json::write(ok), R"({"ok":true,"value":{"window":"pet","args":{}}})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);

  // Past the deadline a dribbler is answered 408 and closed, however it keeps sending.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(400ms);
    for (auto& s : slow) s.send("X-Dribble: 1\r\n");
  }
  EXPECT_EQ(slow.front().read_until("\r\n\r\n").rfind("HTTP/1.1 408", 0), 0u);
  EXPECT_TRUE(slow.back().closed_within(2s));
}

// Thousands of connections that send nothing, or dribble a request, do not lock the host out: at
// the cap the oldest of them give way, and an invoke on a new connection is answered.
TEST_F(HeadlessHostTest, AFloodOfSilentAndDribblingConnectionsDoesNotLockTheHostOut) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 8192 && limit.rlim_max >= 8192) {
    limit.rlim_cur = 8192;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 8192) GTEST_SKIP() << "needs 8192 descriptors, the limit is " << limit.rlim_cur;

  std::vector<RawSocket> flood;
  for (int i = 0; i < 3000; ++i) {
    flood.emplace_back(host->port());
    ASSERT_TRUE(flood.back().connected()) << i;
    if (i % 2) flood.back().send("POST /__kivo/invoke HTTP/1.1\r\n");
  }
  for (std::size_t i = 1; i < flood.size(); i += 2) flood[i].send("X-Dribble: 1\r\n");
  RawSocket page(host->port());
  ASSERT_TRUE(page.send(invoke_request()));
  const std::string answer = page.read_until(R"("args":{}}})", 5s);
  EXPECT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
  EXPECT_LE(host->open_connections(), HostLimits{}.max_connections + 16);
}

// At the cap a new connection closes the oldest one with no request being answered: a call in
// progress keeps its connection and gets its answer.
TEST_F(HeadlessHostTest, AtTheCapARequestInProgressKeepsItsConnection) {
  stop_host();
  HostLimits limits;
  limits.max_connections = 4;
  start_host(limits);
  std::atomic<bool> release{false}, called{false};
  desktop->bridge.set_command_handler([&](const PageCall& call, ReplyPtr reply) {
    if (call.command != "block") {
      reply->resolve(json::Value::object({{"args", call.args}}));
      return true;
    }
    called = true;
    std::thread([reply, &release] {
      while (!release) std::this_thread::sleep_for(1ms);
      reply->resolve(json::Value("released"));
    }).detach();
    return true;
  });
  RawSocket busy(host->port());
  const std::string body = R"({"command":"block"})";
  ASSERT_TRUE(busy.send("POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  (void)kivo::testing::eventually([&] { return called.load(); });
  ASSERT_TRUE(called);
  std::vector<RawSocket> silent;
  for (int i = 0; i < 12; ++i) silent.emplace_back(host->port());
  RawSocket fresh(host->port());
  ASSERT_TRUE(fresh.send(invoke_request()));
  EXPECT_NE(fresh.read_until(R"("args":{}})").find(R"("ok":true)"), std::string::npos);
  EXPECT_TRUE(silent.front().closed_within(3s)) << "the oldest silent connection made room";
  release = true;
  EXPECT_NE(busy.read_until(R"("released")").find(R"("value":"released")"), std::string::npos);
}

// Refused requests are answered and then drained a moment before the socket closes: a churn of
// them that never reads its answers must not hold every slot, or a page's new connections are
// dropped. Refused and draining connections are the first to make room.
TEST_F(HeadlessHostTest, AChurnOfRefusedRequestsDoesNotLockTheHostOut) {
  stop_host();
  HostLimits limits;
  limits.max_connections = 64;
  start_host(limits);
  std::atomic<bool> stop{false};
  std::atomic<int> churned{0};
  std::thread churn([&] {
    const std::string refused = "GET /pet.html HTTP/1.1\r\nHost: evil.example\r\n\r\n";
    std::deque<RawSocket> held;  // never read; the oldest are let go so the loop stays bounded
    for (int i = 0; i < 200'000 && !stop; ++i) {
      held.emplace_back(host->port());
      held.back().send(refused);
      ++churned;
      if (held.size() > 400) held.pop_front();
    }
  });
  ASSERT_TRUE(kivo::testing::eventually([&] { return churned.load() > 500; }));
  int failed = 0;
  std::string last;
  for (int round = 0; round < 40; ++round) {
    RawSocket page(host->port());
    if (!page.send(invoke_request())) {
      ++failed;
      continue;
    }
    last = page.read_until(R"("args":{}}})", 5s);
    if (last.find(R"("ok":true)") == std::string::npos) ++failed;
  }
  stop = true;
  churn.join();
  EXPECT_EQ(failed, 0) << "last answer: " << last << "; refused connections made: " << churned.load();
}

// A browser opens its sockets a moment before it writes on them: at the cap, a flood that keeps
// dribbling must not let the page's newest connection close the one it opened just before.
TEST_F(HeadlessHostTest, AtTheCapAJustOpenedConnectionOutlastsOlderDribblers) {
  stop_host();
  HostLimits limits;
  limits.max_connections = 4;
  start_host(limits);
  std::vector<RawSocket> dribblers;
  for (int i = 0; i < 3; ++i) {
    dribblers.emplace_back(host->port());
    ASSERT_TRUE(dribblers.back().send("POST /__kivo/invoke HTTP/1.1\r\n" + host_header()));
  }
  ASSERT_TRUE(kivo::testing::eventually([&] { return host->open_connections() == 3; }));
  RawSocket page_first(host->port());
  ASSERT_TRUE(kivo::testing::eventually([&] { return host->open_connections() == 4; }));
  RawSocket page_second(host->port());
  EXPECT_TRUE(dribblers.front().closed_within(3s)) << "the oldest dribbler made room";
  ASSERT_TRUE(page_first.send(invoke_request()));
  EXPECT_NE(page_first.read_until(R"("args":{}})").find(R"("ok":true)"), std::string::npos);
}

// A connection that never sends a byte ends at the first-byte deadline; one kept alive after an
// answer waits for the idle timeout.
TEST_F(HeadlessHostTest, ASilentConnectionEndsAtTheFirstByteDeadline) {
  stop_host();
  HostLimits limits;
  limits.first_byte_deadline = 300ms;
  start_host(limits);
  RawSocket silent(host->port());
  RawSocket kept(host->port());
  ASSERT_TRUE(kept.send(invoke_request()));
  ASSERT_NE(kept.read_until(R"("args":{}}})").find(R"("ok":true)"), std::string::npos);
  EXPECT_TRUE(silent.closed_within(5s));
  EXPECT_FALSE(kept.closed_within(300ms));
  const std::string ping = R"({"op":"ping","n":1})";
  ASSERT_TRUE(kept.send("POST /__kivo/sim HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                        "\r\nContent-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping));
  EXPECT_NE(kept.read_until(R"("value":2)").find(R"("value":2)"), std::string::npos);
}

// Browsers try [::1] first for localhost names: the host answers there on its own port, and a
// port someone else holds there is not taken.
TEST_F(HeadlessHostTest, HoldsItsPortOnIpv6LoopbackToo) {
  auto open6 = [](std::uint16_t port, bool listen_on_it) {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    const bool ok = listen_on_it ? ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0
                                 : ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  const int probe = open6(0, true);
  if (probe < 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ::close(probe);

  const int fd = open6(host->port(), false);
  ASSERT_GE(fd, 0) << "nothing answers on [::1]:" << host->port();
  std::string got;
  auto exchange = [&](const std::string& request, std::string_view until) {
    got.clear();
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return;
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; got.find(until) == std::string::npos && ::poll(&p, 1, 5000) > 0;) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  };
  // An invoke (the main loop keeps the connection), then a request it hands back.
  exchange(invoke_request(), R"("args":{}})");
  EXPECT_NE(got.find(R"("ok":true)"), std::string::npos) << got;
  const std::string ping = R"({"op":"ping","n":1})";
  exchange("POST /__kivo/sim HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
               "\r\nContent-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping,
           R"("value":2)");
  EXPECT_NE(got.find(R"("value":2)"), std::string::npos) << got;
  ::close(fd);

  const int squatter = open6(0, true);
  ASSERT_GE(squatter, 0);
  sockaddr_in6 bound{};
  socklen_t len = sizeof bound;
  ::getsockname(squatter, reinterpret_cast<sockaddr*>(&bound), &len);
  HeadlessHost other(desktop->bridge, nullptr);
  auto started = other.start(ntohs(bound.sin6_port));
  ::close(squatter);
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find("[::1]"), std::string::npos) << started.error();
}

// Sends one request on a fresh connection to 127.0.0.1 or [::1] and answers all that comes back
// before the host closes (empty when it cannot connect).
std::string exchange_once(int family, std::uint16_t port, const std::string& request) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof a;
  }
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[16384];
    for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 5000) > 0;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

bool has_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Whatever another user learns (the pages' name, a one-time sign-in address, the session cookie,
// the token) opens nothing: every connection of another user, on both listeners, gets a plain 403
// on every route, and a sign-in it tried stays unused for the user's own browser. The peer is
// asked once per connection, not per request.
TEST_F(HeadlessHostTest, AnotherUsersConnectionsReachNoRouteAndLeaveTheSignInUnused) {
  stop_host();
  struct Peer {
    std::atomic<bool> stranger{false};
    std::atomic<int> asked{0};
  };
  auto peer = std::make_shared<Peer>();
  HostLimits limits;
  limits.peer_uid = [peer](int fd) -> std::optional<uid_t> {
    ++peer->asked;
    return peer->stranger ? std::optional<uid_t>(::geteuid() + 1) : socket_peer::peer_uid(fd);
  };
  start_host(limits);
  const std::string cookie = sign_in();
  const std::string secret = login_path();
  const std::string page = "Host: " + page_host() + "\r\n";
  const std::string token = "X-Kivo-Token: " + host->token() + "\r\n";
  const std::string body = R"({"window":"pet","command":"echo","args":{}})";
  const std::string post_tail = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::pair<const char*, std::string> routes[] = {
      {"the sign-in", "GET " + secret + " HTTP/1.1\r\n" + page + "\r\n"},
      {"a page with the cookie", "GET /pet.html HTTP/1.1\r\n" + page + "Cookie: " + cookie + "\r\n\r\n"},
      {"an asset", "GET /app.js HTTP/1.1\r\n" + page + "\r\n"},
      {"an invoke", "POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + token + post_tail},
      {"a sign-in link", "POST /__kivo/login-link HTTP/1.1\r\n" + host_header() + token + post_tail},
      {"page storage", "POST /__kivo/page-storage HTTP/1.1\r\n" + page + token + "Cookie: " + cookie + "\r\n" + post_tail},
      {"the events", "GET /__kivo/events?window=pet&token=" + host->token() + " HTTP/1.1\r\n" + host_header() + "\r\n"},
      {"a sim operation", "POST /__kivo/sim HTTP/1.1\r\n" + host_header() + token + post_tail},
      {"no request at all", "\r\n\r\n"},
  };
  std::vector<int> families{AF_INET};
  if (has_ipv6_loopback()) families.push_back(AF_INET6);
  peer->stranger = true;
  for (const int family : families) {
    for (const auto& [what, request] : routes) {
      SCOPED_TRACE(std::string(what) + (family == AF_INET6 ? " over [::1]" : " over 127.0.0.1"));
      const std::string answer = exchange_once(family, host->port(), request);
      EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\n", 0), 0u) << answer;
      EXPECT_NE(answer.find("\r\n\r\nforbidden user"), std::string::npos) << answer;
      EXPECT_EQ(answer.find(host->token()), std::string::npos);
      EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
    }
  }
  EXPECT_EQ(echoes, 0) << "no command reached the program";

  peer->stranger = false;
  auto own = client->Get(secret.c_str(), as_page());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 303) << "the address another user tried still signs the user's browser in";

  // A kept-alive connection of the user's is judged once, however many requests it carries.
  const int asked_before = peer->asked;
  RawSocket kept(host->port());
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(kept.send(invoke_request()));
    ASSERT_TRUE(kivo::testing::eventually([&] {
      const std::string got = kept.read_now();
      int answers = 0;
      for (auto at = got.find(R"("ok":true)"); at != std::string::npos; at = got.find(R"("ok":true)", at + 1)) ++answers;
      return answers == i;
    }));
  }
  EXPECT_EQ(peer->asked - asked_before, 1);
}

// A page of another origin in the user's browser (another user's server under the pages' name on
// a port of its own is same-site, so the browser sends it the session cookie) reaches nothing:
// no page, no sign-in (the secret stays unused), no command, no page storage. The pages' own
// requests, an address the user opened, and tools are served.
TEST_F(HeadlessHostTest, RequestsMadeForAnotherOriginsPageReachNothing) {
  const std::string cookie = sign_in();
  const std::string secret = login_path();
  auto call = [&](const std::string& route, const std::string& site, bool with_cookie = true) {
    httplib::Headers headers = as_page(with_cookie ? cookie : "");
    if (!site.empty()) headers.emplace("Sec-Fetch-Site", site);
    if (route.rfind("/__kivo/login?", 0) == 0 || route == "/pet.html") return client->Get(route.c_str(), headers);
    headers.emplace("X-Kivo-Token", host->token());
    const std::string body = route == "/__kivo/invoke" ? R"({"window":"pet","command":"echo","args":{}})" : R"({"set":{"k":"v"}})";
    return client->Post(route.c_str(), headers, body, "application/json");
  };
  for (const std::string site : {"same-site", "cross-site", "Same-Site"}) {
    for (const std::string& route : {secret, std::string("/pet.html"), std::string("/__kivo/invoke"), std::string("/__kivo/page-storage")}) {
      SCOPED_TRACE(site + " " + route);
      auto answer = call(route, site);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 403);
      EXPECT_EQ(answer->body.find(host->token()), std::string::npos);
      EXPECT_FALSE(answer->has_header("Set-Cookie"));
    }
  }
  EXPECT_EQ(echoes, 0) << "no command reached the program";

  auto signed_in = call(secret, "none", false);
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->status, 303) << "the address stays unused by the refused attempts";
  for (const std::string site : {"same-origin", "none", ""}) {
    SCOPED_TRACE("Sec-Fetch-Site: " + site);
    auto page = call("/pet.html", site);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(page->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(call("/__kivo/invoke", site)->status, 200);
  }
}

// The page with the token goes only to a tab loading it, or to a tool. A script of the pages' origin
// that fetches a page, frames it or starts it as a worker gets it without the bootstrap, under a
// policy that lets nothing in it run: that script may be another program's, served at the pages'
// address while the run did not answer there, still open in a tab once the run is back.
TEST_F(HeadlessHostTest, APageGoesOnlyToATabsNavigationOrATool) {
  const std::string cookie = sign_in();
  struct Case {
    const char* mode;  // nullptr: no header
    const char* dest;
    bool bootstrap;
  };
  const Case cases[] = {
      {"navigate", "document", true},  {"Navigate", " Document", true}, {nullptr, nullptr, true},
      {"cors", "empty", false},        {"same-origin", "empty", false}, {"no-cors", "empty", false},
      {"navigate", "iframe", false},   {"navigate", "object", false},   {"navigate", "embed", false},
      {"same-origin", "worker", false}, {"same-origin", "sharedworker", false},
      {"same-origin", "serviceworker", false}, {"no-cors", "image", false},
      {"navigate", nullptr, false},     {nullptr, "document", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode ? c.mode : "-") + " / " + (c.dest ? c.dest : "-"));
    httplib::Headers headers = as_page(cookie);
    headers.emplace("Sec-Fetch-Site", "same-origin");
    if (c.mode) headers.emplace("Sec-Fetch-Mode", c.mode);
    if (c.dest) headers.emplace("Sec-Fetch-Dest", c.dest);
    auto page = client->Get("/pet.html", headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find(host->token()) != std::string::npos, c.bootstrap);
    EXPECT_EQ(page->body.find("__KIVO_INTERNALS__") != std::string::npos, c.bootstrap);
    const std::string policy = page->get_header_value("Content-Security-Policy");
    if (c.bootstrap) {
      EXPECT_NE(policy.find("script-src 'self' 'nonce-"), std::string::npos) << policy;
    } else {
      EXPECT_EQ(policy, "default-src 'none'; frame-ancestors 'none'");
      EXPECT_NE(page->body.find("<head>"), std::string::npos) << "the page as built";
    }
  }
}

// An event stream whose reader stops reading is dropped once its queue is full, and the events
// it missed are not kept.
TEST_F(HeadlessHostTest, AStalledStreamReaderIsDropped) {
  stop_host();
  HostLimits limits;
  limits.stream_queue_bytes = 256 * 1024;
  start_host(limits);
  RawSocket stalled(host->port(), 4096);
  ASSERT_TRUE(stalled.send("GET /__kivo/events?window=pet&token=" + host->token() + " HTTP/1.1\r\n" + host_header() + "\r\n"));
  ASSERT_NE(stalled.read_until(": ready\n\n").find(": ready"), std::string::npos);
  const std::size_t before = host->open_connections();
  json::Value big = json::Value(std::string(64 * 1024, 'z'));
  for (int i = 0; i < 200 && host->open_connections() >= before; ++i) {
    ASSERT_TRUE(desktop->bridge.emit("kivo://big", big).ok());
    if (i > 50) std::this_thread::sleep_for(5ms);
  }
  (void)kivo::testing::eventually([&] { return host->open_connections() < before; });
  EXPECT_LT(host->open_connections(), before) << "the stalled stream is still open";
  // Streams that read keep working.
  auto ok = post("/__kivo/emit", R"({"event":"kivo://small","payload":1})");
  EXPECT_EQ(json::write(ok), R"({"ok":true})");
}

// After an invoke on a kept-alive connection the main loop reads that connection itself; every
// other shape of the next request must still get its usual answer.
TEST_F(HeadlessHostTest, NextRequestOnAConnectionTheMainLoopHoldsGetsItsUsualAnswer) {
  const std::string sim_body = R"({"op":"ping","n":1})";
  const std::string sim = "POST /__kivo/sim HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                          "\r\nContent-Length: " + std::to_string(sim_body.size()) + "\r\n\r\n" + sim_body;
  const std::string invoke = invoke_request();
  struct Case {
    const char* name;
    std::vector<std::string> writes;  // sent apart, a moment between them
    std::size_t answers;              // on the connection, the first invoke's included
    const char* expect;               // in the last answer
    bool closes;
  };
  const Case cases[] = {
      {"another invoke", {invoke}, 2, R"("window":"pet")", false},
      {"an invoke split mid-head", {invoke.substr(0, 20), invoke.substr(20)}, 2, R"("window":"pet")", false},
      {"an invoke split mid-body", {invoke.substr(0, invoke.size() - 5), invoke.substr(invoke.size() - 5)}, 2,
       R"("window":"pet")", false},
      {"two invokes in one write", {invoke + invoke}, 3, R"("window":"pet")", false},
      {"a sim operation", {sim}, 2, R"({"ok":true,"value":2})", false},
      {"a wrong token", {"POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: nope\r\n\r\n"}, 2,
       "HTTP/1.1 403", true},
      {"garbage", {"GARBAGE\r\n\r\n"}, 2, "HTTP/1.1 400", true},
      {"an event stream", {"GET /__kivo/events?window=pet&token=" + host->token() + " HTTP/1.1\r\n" + host_header() + "\r\n"},
       2, ": ready", false},
  };
  for (const auto& c : cases) {
    RawSocket s(host->port());
    ASSERT_TRUE(s.send(invoke));
    ASSERT_NE(s.read_until(R"("args":{}}})").find(R"("args":{}}})"), std::string::npos) << c.name;
    std::this_thread::sleep_for(20ms);  // the answer is out: the connection waits on the main loop
    for (const auto& w : c.writes) {
      ASSERT_TRUE(s.send(w)) << c.name;
      std::this_thread::sleep_for(30ms);
    }
    auto count = [](const std::string& text) {
      std::size_t n = 0;
      for (auto at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++n;
      return n;
    };
    std::string got;
    for (int i = 0; i < 30 && count(got) < c.answers; ++i) got = s.read_until("\r\n\r\n\r\n", 100ms);
    got = s.read_until(c.expect, 500ms);
    EXPECT_EQ(count(got), c.answers) << c.name << ": " << got;
    const std::string last = got.substr(got.rfind("HTTP/1.1 "));
    EXPECT_NE(last.find(c.expect), std::string::npos) << c.name << ": " << got;
    if (c.closes) {
      EXPECT_TRUE(s.closed_within(2s)) << c.name;
    }
  }
  // The connections are still served afterwards.
  EXPECT_EQ(json::write(post("/__kivo/invoke", R"({"window":"pet","command":"echo","args":{}})")),
            R"({"ok":true,"value":{"window":"pet","args":{}}})");
}

// The page sees the events a call emitted before the call's answer: once the answer is in, so
// is the event, on the stream's own connection.
TEST_F(HeadlessHostTest, AnAnswerComesAfterTheEventsItsCallEmitted) {
  desktop->bridge.set_command_handler([&](const PageCall& call, ReplyPtr reply) {
    (void)desktop->bridge.emit("kivo://said", call.args);
    reply->resolve(call.args);
    return true;
  });
  RawSocket stream(host->port());
  ASSERT_TRUE(stream.send("GET /__kivo/events?window=pet&token=" + host->token() + " HTTP/1.1\r\n" + host_header() + "\r\n"));
  ASSERT_NE(stream.read_until(": ready\n\n").find(": ready"), std::string::npos);
  RawSocket calls(host->port());
  for (int i = 0; i < 50; ++i) {
    const std::string mark = "\"n\":" + std::to_string(1000 + i);
    const std::string body = R"({"window":"pet","command":"say","args":{)" + mark + "}}";
    ASSERT_TRUE(calls.send("POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    ASSERT_NE(calls.read_until(mark).find(mark), std::string::npos);
    ASSERT_NE(stream.read_now().find(mark), std::string::npos) << "answer " << i << " came before its event";
  }
}

// More connections taking turns than the main loop keeps at once: each is answered every round,
// whichever thread holds it.
TEST_F(HeadlessHostTest, ManyConnectionsTakingTurnsAreAllAnswered) {
  std::vector<RawSocket> sockets;
  for (int i = 0; i < 11; ++i) sockets.emplace_back(host->port());
  for (int round = 1; round <= 3; ++round) {
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      const std::string mark = "\"r\":" + std::to_string(round * 100 + static_cast<int>(i));
      const std::string body = R"({"window":"pet","command":"echo","args":{)" + mark + "}}";
      ASSERT_TRUE(sockets[i].send("POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
      const std::string got = sockets[i].read_until(mark);
      ASSERT_NE(got.find(mark), std::string::npos) << "connection " << i << " round " << round << ": " << got;
    }
  }
}

// Connections the main loop holds go back to the I/O thread when the loop stays busy: while an
// invoke blocks it, a request on one of them that needs no main loop is answered.
TEST_F(HeadlessHostTest, ALongInvokeDoesNotHoldTheConnectionsTheMainLoopHeld) {
  std::atomic<bool> release{false};
  desktop->bridge.set_command_handler([&](const PageCall& call, ReplyPtr reply) {
    if (call.command == "block")
      while (!release) std::this_thread::sleep_for(1ms);
    reply->resolve(json::Value(call.command));
    return true;
  });
  RawSocket held(host->port());
  ASSERT_TRUE(held.send(invoke_request()));
  ASSERT_NE(held.read_until(R"("value":"echo")").find(R"("value":"echo")"), std::string::npos);

  RawSocket blocker(host->port());
  const std::string body = R"({"command":"block"})";
  ASSERT_TRUE(blocker.send("POST /__kivo/invoke HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  std::this_thread::sleep_for(50ms);
  const std::string sim_body = R"({"op":"ping","n":41})";
  ASSERT_TRUE(held.send("POST /__kivo/sim HTTP/1.1\r\n" + host_header() + "X-Kivo-Token: " + host->token() +
                        "\r\nContent-Length: " + std::to_string(sim_body.size()) + "\r\n\r\n" + sim_body));
  std::string got = held.read_until(R"("value":42)", 2s);
  release = true;
  EXPECT_NE(got.find(R"("value":42)"), std::string::npos) << got;
  EXPECT_NE(blocker.read_until(R"("value":"block")").find(R"("value":"block")"), std::string::npos);
}

// A kept-alive connection left idle is closed after the idle timeout, also when the main loop held
// it; stopping the host closes one the loop holds at once.
TEST_F(HeadlessHostTest, IdleConnectionsEndAfterTheIdleTimeoutAndAtStop) {
  stop_host();
  HostLimits limits;
  limits.idle_timeout = 300ms;
  start_host(limits);
  RawSocket idle(host->port());
  ASSERT_TRUE(idle.send(invoke_request()));
  ASSERT_NE(idle.read_until(R"("args":{}}})").find(R"("args":{}}})"), std::string::npos);
  EXPECT_TRUE(idle.closed_within(2s));

  stop_host();
  limits.idle_timeout = 120s;
  start_host(limits);
  RawSocket held(host->port());
  ASSERT_TRUE(held.send(invoke_request()));
  ASSERT_NE(held.read_until(R"("args":{}}})").find(R"("args":{}}})"), std::string::npos);
  auto started = std::chrono::steady_clock::now();
  host->stop();
  EXPECT_TRUE(held.closed_within(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST(HeadlessBootstrap, InjectionPointAndLabels) {
  EXPECT_EQ(inject_bootstrap("<HTML><HEAD lang=x><title>", "S"), "<HTML><HEAD lang=x>S<title>");
  EXPECT_EQ(inject_bootstrap("<header>no head</header>", "S"), "S<header>no head</header>");
  EXPECT_EQ(window_label_for_page("/optimizer.html"), "optimizer");
  EXPECT_EQ(window_label_for_page("/index.html"), "main");
  EXPECT_EQ(parse_port("8080"), 8080);
  for (const char* bad : {"", "0", "65536", "80x", "-1"}) EXPECT_FALSE(parse_port(bad).has_value()) << bad;
  // A hostile label cannot close the script element.
  EXPECT_EQ(bootstrap_script("t", "</script>").find("</script>"), bootstrap_script("t", "</script>").rfind("</script>"));
}

}  // namespace
}  // namespace kivo::platform::sim
