#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "platform/sim/headless_bootstrap.hpp"
#include "platform/sim/headless_host.hpp"
#include "platform/sim/headless_sim_ops.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/json.hpp"

namespace kivo::platform::sim {
namespace {

class HeadlessHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_unique<SimDesktop>(SimOptions{{}, {"KivoTovli", "2.1.7", "com.kivotovli.kivo"},
                                                      &support::system_clock(), SimScheduler::TaskMode::Threads, nullptr});
    desktop->bridge.set_command_handler([](const PageCall& call, ReplyPtr reply) {
      if (call.command != "echo") return false;
      reply->resolve(json::Value::object({{"window", call.window}, {"args", call.args}}));
      return true;
    });
    host = std::make_unique<HeadlessHost>(desktop->bridge, [](std::string_view path) -> std::optional<HostAsset> {
      if (path == "/pet" || path == "/pet.html")
        return HostAsset{"/pet.html", "<!doctype html><html><head><title>p</title></head><body></body></html>",
                         "text/html; charset=utf-8", 200};
      if (path == "/app.js") return HostAsset{"/app.js", "console.log(1)", "text/javascript", 200};
      return std::nullopt;
    });
    host->add_sim_op("ping", [](const json::Value& req) -> support::Result<json::Value> {
      const json::Value* n = req.find("n");
      if (!n || !n->is_int()) return support::fail("n must be an integer");
      return json::Value(n->as_i64() + 1);
    });
    ASSERT_TRUE(host->start(0).ok());
    loop = std::thread([this] { desktop->scheduler.run_loop(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", host->port());
    client->set_read_timeout(5, 0);
  }
  void TearDown() override {
    host->stop();
    desktop->scheduler.stop();
    loop.join();
  }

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

  std::unique_ptr<SimDesktop> desktop;
  std::unique_ptr<HeadlessHost> host;
  std::unique_ptr<httplib::Client> client;
  std::thread loop;
};

TEST_F(HeadlessHostTest, ReadyLineNamesPortAndAFreshToken) {
  EXPECT_EQ(host->ready_line(), "KIVO_HEADLESS_READY port=" + std::to_string(host->port()) + " token=" + host->token());
  EXPECT_EQ(host->token().size(), 32u);
  HeadlessHost other(desktop->bridge, nullptr);
  EXPECT_NE(other.token(), host->token());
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
  for (const char* host_header : {"evil.example", "127.0.0.1", "127.0.0.1:1", "localhost.evil.example"}) {
    auto res = client->Get("/pet.html", {{"Host", host_header}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << host_header;
  }
  auto local = client->Get("/pet.html", {{"Host", "localhost:" + std::to_string(host->port())}});
  EXPECT_EQ(local->status, 200);
  EXPECT_FALSE(local->has_header("Access-Control-Allow-Origin"));
}

TEST_F(HeadlessHostTest, HtmlGetsTheBootstrapWithItsWindowLabel) {
  auto res = client->Get("/pet");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto head = res->body.find("<head>");
  auto script = res->body.find("<script>");
  ASSERT_NE(script, std::string::npos);
  EXPECT_EQ(script, head + 6);
  EXPECT_NE(res->body.find("var label = \"pet\""), std::string::npos);
  EXPECT_NE(res->body.find(host->token()), std::string::npos);
  auto js = client->Get("/app.js");
  EXPECT_EQ(js->body, "console.log(1)");
  EXPECT_EQ(client->Get("/missing")->status, 404);
}

TEST_F(HeadlessHostTest, EventStreamDeliversEventsForTheWindow) {
  std::string received;
  std::atomic<bool> attached{false};
  httplib::Client stream_client("127.0.0.1", host->port());
  stream_client.set_read_timeout(5, 0);
  std::thread reader([&] {
    stream_client.Get(("/__kivo/events?window=pet&token=" + host->token()).c_str(),
                      [&](const char* data, size_t len) {
                        received.append(data, len);
                        attached = true;
                        return received.find("kivo://pet-farewell") == std::string::npos;
                      });
  });
  for (int i = 0; i < 200 && !attached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(attached);
  ASSERT_TRUE(desktop->bridge.emit_to("optimizer", "kivo://optimizer-only", json::Value(1)).ok());
  auto emitted = post("/__kivo/emit", R"({"window":"optimizer","event":"kivo://pet-farewell","payload":{"a":"é"}})");
  EXPECT_EQ(json::write(emitted), R"({"ok":true})");
  reader.join();
  EXPECT_NE(received.find(R"(data: {"event":"kivo://pet-farewell","payload":{"a":"é"}})"), std::string::npos);
  EXPECT_EQ(received.find("optimizer-only"), std::string::npos);
  auto bad = post("/__kivo/emit", R"({"event":"no spaces allowed"})");
  EXPECT_EQ(json::write(bad), R"({"ok":false,"error":"invalid event name"})");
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
