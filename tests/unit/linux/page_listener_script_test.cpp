// The pages' side of event listening, run in JavaScriptCore: the desktop internals object against a
// fake message handler and the headless one against fake fetch and EventSource.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/page_script.hpp"
#include "unit/linux/js_context.hpp"
#include "unit/linux/sealed_bodies.hpp"
#include "platform/sim/headless_bootstrap.hpp"
#include "support/json_value.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::json::Value;

namespace {

using Js = JsContext;

constexpr const char* kWindow = R"JS(
  var window = this;
  window.location = { origin: 'kivo://localhost' };
  window.crypto = { getRandomValues: function (a) { for (var i = 0; i < a.length; i++) a[i] = 7 * i; return a; } };
  var posted = [];
  var seen = [];
  var stops = {};
  function record(tag) { return function (e) { seen.push(tag + ':' + e.event + '=' + JSON.stringify(e.payload)); }; }
  function reports() { return JSON.stringify(posted.filter(function (m) { return m.kind === 'listen' || m.path === '/__kivo/listen'; })
      .map(function (m) { return m.seq + ' ' + m.events.join(','); })); }
)JS";

TEST(PageListenerScript, DesktopPagesReportTheirSetOncePerTurnAndTakeBatchedEvents) {
  Js js;
  js.run(kWindow);
  js.run(R"JS(
    window.webkit = { messageHandlers: { kivo: { postMessage: function (text) {
      posted.push(JSON.parse(text));
      return Promise.resolve(JSON.stringify({ ok: true, value: null }));
    } } } };
  )JS");
  js.run(desk::internals_script("pet"));
  // Three listens in one turn, one name twice and one name no event can carry: one report.
  js.run(R"JS(
    var k = window.__KIVO_INTERNALS__;
    k.listen('kivo://a', record('a1')).then(function (s) { stops.a1 = s; });
    k.listen('kivo://a', record('a2')).then(function (s) { stops.a2 = s; });
    k.listen('kivo://b', record('b')).then(function (s) { stops.b = s; });
    k.listen('not a name', record('x'));
  )JS");
  EXPECT_EQ(js.run("reports()"), R"(["1 kivo://a,kivo://b"])");
  EXPECT_EQ(js.run("JSON.stringify([posted[0].document.length, typeof stops.a1, typeof stops.b])"), R"([32,"function","function"])");

  // Several events in one evaluation reach their listeners in order; a failing listener stops nobody.
  js.run("k.listen('kivo://c', function () { throw new Error('page bug'); })");
  std::string entries = desk::event_batch_entry("kivo://c", Value(0)) + desk::event_batch_entry("kivo://a", Value(1)) +
                        desk::event_batch_entry("kivo://b", Value::object({{"n", 2}})) +
                        desk::event_batch_entry("kivo://z", Value(3));
  js.run(desk::dispatch_batch_script(desk::event_batch(entries)));
  EXPECT_EQ(js.run("JSON.stringify(seen)"), R"(["a1:kivo://a=1","a2:kivo://a=1","b:kivo://b={\"n\":2}"])");

  // Only the last listener of a name going changes the set; stopping twice is harmless.
  js.run("stops.a1(); stops.a1();");
  EXPECT_EQ(js.run("reports()"), R"(["1 kivo://a,kivo://b","2 kivo://a,kivo://b,kivo://c"])");
  js.run("stops.a2(); stops.a2();");
  EXPECT_EQ(js.run("reports()"), R"(["1 kivo://a,kivo://b","2 kivo://a,kivo://b,kivo://c","3 kivo://b,kivo://c"])");
  js.run(desk::dispatch_batch_script(desk::event_batch(desk::event_batch_entry("kivo://a", Value(4)))));
  EXPECT_EQ(js.run("String(seen.length)"), "3");
}

TEST(PageListenerScript, ListenSettlesOnlyOnceTheNativeSideHasTheReport) {
  Js js;
  js.run(kWindow);
  js.run(R"JS(
    var answer = [];
    window.webkit = { messageHandlers: { kivo: { postMessage: function (text) {
      posted.push(JSON.parse(text));
      return new Promise(function (resolve) { answer.push(function () { resolve(JSON.stringify({ ok: true })); }); });
    } } } };
  )JS");
  js.run(desk::internals_script("optimizer"));
  js.run(R"JS(
    var k = window.__KIVO_INTERNALS__;
    var settled = [];
    k.listen('kivo://a', record('a')).then(function () { settled.push('first'); });
  )JS");
  // A second listener of the same name waits for the report that already covers it.
  js.run("k.listen('kivo://a', record('a')).then(function () { settled.push('second'); });");
  EXPECT_EQ(js.run("JSON.stringify([settled, posted.length])"), R"([[],1])");
  js.run("answer[0]()");
  EXPECT_EQ(js.run("JSON.stringify(settled)"), R"(["first","second"])");
}

TEST(PageListenerScript, CommandsSentWithoutAnAnswerGoToTheirOwnHandlerElseThroughInvoke) {
  Js js;
  js.run(kWindow);
  js.run(R"JS(
    var sent = [];
    window.webkit = { messageHandlers: {
      kivo: { postMessage: function (text) {
        posted.push(JSON.parse(text));
        return Promise.resolve(JSON.stringify({ ok: false, error: 'refused' }));
      } },
      kivoSend: { postMessage: function (text) { sent.push(JSON.parse(text)); } }
    } };
  )JS");
  js.run(desk::internals_script("optimizer"));
  EXPECT_EQ(js.run("String(window.__KIVO_INTERNALS__.send('play_interaction_sfx', { cue: 'typing_key_local' }))"), "undefined");
  EXPECT_EQ(js.run("JSON.stringify([sent, posted.length])"),
            R"([[{"kind":"invoke","command":"play_interaction_sfx","args":{"cue":"typing_key_local"}}],0])");

  // The command for each typed key goes the same way, stop included.
  js.run("window.__KIVO_INTERNALS__.eachKey('play_interaction_sfx', { cue: 'typing_key_local' }, 1)");
  js.run("window.__KIVO_INTERNALS__.eachKey(null, null, 2)");
  EXPECT_EQ(js.run("JSON.stringify(sent.slice(1))"),
            R"([{"kind":"eachKey","command":"play_interaction_sfx","args":{"cue":"typing_key_local"},"token":1},)"
            R"({"kind":"eachKey","command":null,"args":{},"token":2}])");

  // A program without the second handler: the command is invoked, its refusal goes nowhere.
  Js old;
  old.run(kWindow);
  old.run(R"JS(
    var failures = 0;
    window.webkit = { messageHandlers: { kivo: { postMessage: function (text) {
      posted.push(JSON.parse(text));
      return Promise.resolve(JSON.stringify({ ok: false, error: 'refused' }));
    } } } };
  )JS");
  old.run(desk::internals_script("optimizer"));
  old.run("window.__KIVO_INTERNALS__.send('play_interaction_sfx')");
  EXPECT_EQ(old.run("JSON.stringify(posted)"), R"([{"kind":"invoke","command":"play_interaction_sfx","args":{}}])");
}

TEST(PageListenerScript, HeadlessPagesOpenTheirStreamThenReportAndAgainAfterAReconnect) {
  Js js;
  js.run(kWindow);
  js.run(sealed_body_opener(""));
  js.run(R"JS(
    var sources = [];
    window.EventSource = function (url) { this.url = url; sources.push(this); };
    window.fetch = function (path, init) {
      posted.push(JSON.parse(opened(init.body)));
      posted[posted.length - 1].path = path;
      return Promise.resolve({ json: function () { return Promise.resolve({ ok: true }); } });
    };
  )JS");
  std::string script = kivo::platform::sim::bootstrap_script("tok", "pet");
  js.run(script.substr(8, script.size() - 8 - 9));  // without <script> and </script>
  js.run(R"JS(
    var k = window.__KIVO_INTERNALS__;
    k.listen('kivo://a', record('a')).then(function (s) { stops.a = s; });
  )JS");
  // Nothing is reported before the stream is open: the host would not know the document.
  EXPECT_EQ(js.run("JSON.stringify([sources.length, posted.length])"), "[1,0]");
  EXPECT_EQ(js.run("sources[0].url.replace(/stream=[0-9a-f]{32}/, 'stream=D')"), "/__kivo/events?window=pet&stream=D&token=tok");
  js.run("sources[0].onopen()");
  EXPECT_EQ(js.run("reports() + ' ' + posted[0].path + ' ' + (posted[0].document === sources[0].url.match(/stream=([0-9a-f]+)/)[1])"),
            R"(["1 kivo://a"] /__kivo/listen true)");
  js.run(R"JS(sources[0].onmessage({ data: JSON.stringify({ event: 'kivo://a', payload: 5 }) });
              sources[0].onmessage({ data: 'not json' });)JS");
  EXPECT_EQ(js.run("JSON.stringify(seen)"), R"(["a:kivo://a=5"])");
  // The browser reconnected on its own: the host's new stream starts empty, so the page reports again.
  js.run("sources[0].onopen()");
  EXPECT_EQ(js.run("reports()"), R"(["1 kivo://a","2 kivo://a"])");
  js.run("stops.a()");
  EXPECT_EQ(js.run("reports()"), R"(["1 kivo://a","2 kivo://a","3 "])");
}

}  // namespace
