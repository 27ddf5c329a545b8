// The page's side of keeping the program's events after the keys typed before them, run in
// JavaScriptCore: batches held for their key marker, markers swallowed and answered.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/key_order_script.hpp"
#include "platform/linux/page_script.hpp"
#include "unit/linux/js_context.hpp"
#include "support/json_value.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::json::Value;

namespace {

// A window with capturing key listeners, a clock and one interval timer the test drives.
constexpr const char* kWindow = R"JS(
  var window = this;
  window.location = { origin: 'kivo://localhost' };
  window.crypto = { getRandomValues: function (a) { for (var i = 0; i < a.length; i++) a[i] = i; return a; } };
  var posted = [], seen = [], keyListeners = [], now = 1000, interval = null;
  Date.now = function () { return now; };
  window.setInterval = function (fn) { interval = fn; return 1; };
  window.clearInterval = function () { interval = null; };
  window.addEventListener = function (type, fn, capture) { if (capture) keyListeners.push([type, fn]); };
  window.webkit = { messageHandlers: { kivo: { postMessage: function (text) {
    posted.push(JSON.parse(text));
    return Promise.resolve(JSON.stringify({ ok: true, value: null }));
  } } } };
  function key(type, name) {
    var event = { type: type, key: name, stopped: false, prevented: false,
      preventDefault: function () { this.prevented = true; },
      stopImmediatePropagation: function () { this.stopped = true; } };
    keyListeners.forEach(function (l) { if (l[0] === type) l[1](event); });
    return event;
  }
  function marker(id) { return key('keydown', String.fromCodePoint(0xF0000 + id)); }
  function answers() { return JSON.stringify(posted.filter(function (m) { return m.kind === 'keys'; })
      .map(function (m) { return m.marker; })); }
)JS";

std::string batch(int value, std::optional<unsigned> after = std::nullopt) {
  return desk::dispatch_batch_script(desk::event_batch(desk::event_batch_entry("kivo://e", Value(value)), after));
}

class KeyOrderScript : public ::testing::Test {
 protected:
  void SetUp() override {
    js.run(kWindow);
    js.run(desk::internals_script("optimizer"));
    js.run("window.__KIVO_INTERNALS__.listen('kivo://e', function (e) { seen.push(e.payload); });");
  }
  std::string seen() { return js.run("JSON.stringify(seen)"); }
  JsContext js;
};

TEST_F(KeyOrderScript, BatchesWaitForTheirMarkerAndKeepTheirOrder) {
  js.run(batch(1));  // nothing typed before it: at once
  js.run(batch(2, 2));
  js.run(batch(3));  // behind a held batch, held too
  EXPECT_EQ(seen(), "[1]");

  // The user's keys pass untouched; an earlier marker hands over nothing that waits for a later one.
  EXPECT_EQ(js.run("var e = key('keydown', 'a'); JSON.stringify([e.prevented, e.stopped])"), "[false,false]");
  EXPECT_EQ(js.run("var m = marker(1); JSON.stringify([m.prevented, m.stopped])"), "[true,true]");
  EXPECT_EQ(seen(), "[1]");
  js.run("marker(2)");
  EXPECT_EQ(seen(), "[1,2,3]");
  EXPECT_EQ(js.run("answers()"), "[1,2]");

  // A batch for a marker the page has already handled goes at once.
  js.run(batch(4, 2));
  EXPECT_EQ(seen(), "[1,2,3,4]");
  // Neither an ordinary character of the private planes' edge nor a key release is a marker.
  EXPECT_EQ(js.run("JSON.stringify([key('keyup', String.fromCodePoint(0xF0003)).stopped, "
                   "key('keydown', String.fromCodePoint(0xF0000)).stopped, key('keydown', 'Enter').stopped])"),
            "[false,false,false]");
}

TEST_F(KeyOrderScript, ABatchWhoseMarkerWasLostGoesOnceThePageHasRunAWhileWithoutAKey) {
  js.run(batch(1, 5));
  // Keys still arriving: its marker is behind them. The clock jumping ahead (a stopped or starved
  // page) is not time the page ran: only the interval's ticks count.
  const int patience = static_cast<int>(desk::kMarkerPatienceTicks);
  js.run("now += 600000; for (var i = 1; i < " + std::to_string(patience) + "; i++) interval(); key('keydown', 'a');");
  js.run("for (var i = 1; i < " + std::to_string(patience) + "; i++) interval();");
  EXPECT_EQ(seen(), "[]");
  js.run("interval();");
  EXPECT_EQ(seen(), "[1]");
  EXPECT_EQ(js.run("String(interval)"), "null");
}

TEST_F(KeyOrderScript, ThePageCountsTheKeysItHasTakenForTheProgramsQuestion) {
  const std::string question = "JSON.stringify(" + desk::keys_taken_question() + ")";
  EXPECT_EQ(js.run(question), "0");
  // The user's keys, not the program's markers.
  js.run("key('keydown', 'a'); key('keyup', 'a'); marker(1);");
  EXPECT_EQ(js.run(question), "2");
  // The page cannot put another count in its place.
  js.run("try { window['" + std::string(desk::kKeysTakenFunction) + "'] = function () { return 99; }; } catch (e) {}");
  EXPECT_EQ(js.run(question), "2");

  JsContext other;  // a page without the program's internals keeps no count
  other.run(kWindow);
  EXPECT_EQ(other.run(question), "null");
}

TEST(KeyMarkers, IdsGoRoundAndALaterMarkerCountsAsReached) {
  struct Case {
    unsigned seen, awaited;
    bool reached;
  } cases[] = {
      {0, 1, false}, {1, 1, true}, {2, 1, true}, {1, 2, false},
      {desk::kMarkerIds, desk::kMarkerIds - 1, true},
      {1, desk::kMarkerIds, true},  // round again
      {desk::kMarkerIds, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::marker_reached(c.seen, c.awaited), c.reached) << c.seen << " " << c.awaited;
  EXPECT_EQ(desk::next_marker(desk::kMarkerIds), 1u);
  EXPECT_EQ(desk::next_marker(0), 1u);
}

TEST(KeyMarkers, ThePagesAnswerIsReadAndAnythingElseRefused) {
  auto answer = desk::read_page_message(R"({"kind":"keys","marker":7})");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->kind, desk::PageMessage::Kind::Keys);
  EXPECT_EQ(answer->marker, 7u);
  for (const char* bad : {R"({"kind":"keys"})", R"({"kind":"keys","marker":0})", R"({"kind":"keys","marker":65534})",
                          R"({"kind":"keys","marker":1.5})", R"({"kind":"keys","marker":"3"})",
                          R"({"kind":"keys","marker":-1})"})
    EXPECT_FALSE(desk::read_page_message(bad).ok()) << bad;
}

}  // namespace
