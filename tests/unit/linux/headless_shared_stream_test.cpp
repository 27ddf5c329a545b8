// The headless pages' shared event stream, run in JavaScriptCore: the worker that holds one stream
// for every page of a browser, and a page's side of it, against fake EventSource, ports and fetch.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/headless_bootstrap.hpp"
#include "platform/sim/headless_events_worker.hpp"
#include "support/json_value.hpp"
#include "support/json_writer.hpp"
#include "unit/linux/js_context.hpp"

namespace sim = kivo::platform::sim;
using kivo::json::Value;

namespace {

// The script of a <script> element.
std::string script_body(const std::string& element) {
  const auto open = element.find('>') + 1;
  return element.substr(open, element.rfind("</script>") - open);
}

constexpr const char* kFakes = R"JS(
  var self = this;
  var window = this;
  self.crypto = { getRandomValues: function (a) { for (var i = 0; i < a.length; i++) a[i] = 3 * i + 1; return a; } };
  var sources = [];
  self.EventSource = function (url) { this.url = url; this.readyState = 0; sources.push(this); };
  var timers = [];
  self.setTimeout = function (fn, ms) { timers.push({ fn: fn, ms: ms }); return timers.length; };
  var intervals = [];
  self.setInterval = function (fn, ms) { intervals.push({ fn: fn, ms: ms }); return intervals.length; };
  var fetched = [];
  self.fetch = function (path, init) { fetched.push({ path: path, body: JSON.parse(init.body) }); return Promise.resolve({}); };
  // A port pair's page end: what the worker posted to it.
  function Port(name) { this.name = name; this.got = []; }
  Port.prototype.postMessage = function (m) { this.got.push(JSON.parse(JSON.stringify(m))); };
  function say(port, message) { port.worker.onmessage({ data: message }); }
  function connectPage(name) {
    var page = new Port(name);
    var workerEnd = { postMessage: function (m) { page.postMessage(m); } };
    self.onconnect({ ports: [workerEnd] });
    page.worker = workerEnd;
    return page;
  }
  function kinds(port) { return port.got.map(function (m) { return m.type === 'event' ? m.event + '=' + JSON.stringify(m.payload) : m.type; }).join(' '); }
)JS";

TEST(HeadlessEventsWorker, OneStreamForAllPagesEachEventToThePagesNamed) {
  JsContext js;
  js.run(kFakes);
  js.run(std::string(sim::events_worker_script()));
  js.run(R"JS(
    var a = connectPage('a'), b = connectPage('b');
    say(a, { type: 'join', token: 't o', document: 'docA' });
    say(b, { type: 'join', token: 't o', document: 'docB' });
  )JS");
  EXPECT_EQ(js.run("String(sources.length)"), "1");
  EXPECT_EQ(js.run("sources[0].url.replace(/hub=[0-9a-f]{32}/, 'hub=H')"), "/__kivo/events?hub=H&token=t%20o");
  // Nothing is attached before the stream opens; then every page is told, with the hub's name.
  EXPECT_EQ(js.run("kinds(a) + '|' + kinds(b)"), "|");
  js.run("sources[0].readyState = 1; sources[0].onopen();");
  EXPECT_EQ(js.run("kinds(a) + '|' + kinds(b) + '|' + (a.got[0].hub === sources[0].url.match(/hub=([0-9a-f]+)/)[1])"),
            "attached|attached|true");

  // Each event goes to the pages it names; a page that joins later is told at once.
  js.run(R"JS(
    var c = connectPage('c');
    say(c, { type: 'join', token: 't o', document: 'docC' });
    sources[0].onmessage({ data: JSON.stringify({ event: 'kivo://x', payload: { n: 1 }, to: ['docA', 'docC', 'unknown'] }) });
    sources[0].onmessage({ data: JSON.stringify({ event: 'kivo://y', payload: 2, to: ['docB'] }) });
    sources[0].onmessage({ data: 'not json' });
    sources[0].onmessage({ data: JSON.stringify({ event: 'kivo://z', payload: 3 }) });
  )JS");
  EXPECT_EQ(js.run("kinds(a) + '|' + kinds(b) + '|' + kinds(c)"),
            R"(attached kivo://x={"n":1}|attached kivo://y=2|attached kivo://x={"n":1})");

  // A page that left gets nothing more; one page may not take another's document out.
  js.run(R"JS(
    say(c, { type: 'leave', document: 'docB' });
    say(a, { type: 'leave', document: 'docA' });
    sources[0].onmessage({ data: JSON.stringify({ event: 'kivo://w', payload: 4, to: ['docA', 'docB'] }) });
  )JS");
  EXPECT_EQ(js.run("kinds(a) + '|' + kinds(b)"), R"(attached kivo://x={"n":1}|attached kivo://y=2 kivo://w=4)");

  // The browser reconnected: the host's side starts empty, so every page is told to report again.
  js.run("sources[0].readyState = 0; sources[0].onerror(); sources[0].readyState = 1; sources[0].onopen();");
  EXPECT_EQ(js.run("kinds(b) + '|' + String(sources.length) + '|' + String(timers.length)"),
            "attached kivo://y=2 kivo://w=4 attached|1|0");
}

// A page that went without its goodbye (a crashed tab) answers no pings: after three it is dropped
// and the host is told to free its place; a page that answers stays, and one that answers again
// after being dropped (a tab the browser had frozen) joins again.
TEST(HeadlessEventsWorker, APageThatStopsAnsweringIsDroppedAndJoinsAgainWhenItAnswers) {
  JsContext js;
  js.run(kFakes);
  js.run(std::string(sim::events_worker_script()));
  js.run(R"JS(
    var a = connectPage('a'), b = connectPage('b');
    say(a, { type: 'join', token: 't', document: 'docA' });
    say(b, { type: 'join', token: 't', document: 'docB' });
    sources[0].readyState = 1; sources[0].onopen();
    say(b, { type: 'alive', document: 'docB', seq: 2 });
    function round() { intervals[0].fn(); say(a, { type: 'alive', document: 'docA', seq: 1 }); }
    function pings(port) { return port.got.filter(function (m) { return m.type === 'ping'; }).length; }
    round(); round(); round();
  )JS");
  EXPECT_EQ(js.run("intervals.length + ' ' + intervals[0].ms + ' ' + pings(a) + ' ' + pings(b) + ' ' + fetched.length"),
            "1 10000 3 3 0");
  js.run("round();");
  EXPECT_EQ(js.run("fetched.length + ' ' + fetched[0].path + ' ' + JSON.stringify(fetched[0].body.gone) + ' ' + "
                   "(fetched[0].body.hub === sources[0].url.match(/hub=([0-9a-f]+)/)[1])"),
            R"(1 /__kivo/listen [{"document":"docB","seq":2}] true)");
  // Dropped: no events, no pings; the other page still gets both.
  js.run(R"JS(
    sources[0].onmessage({ data: JSON.stringify({ event: 'kivo://x', payload: 1, to: ['docA', 'docB'] }) });
    round();
  )JS");
  EXPECT_EQ(js.run("pings(a) + ' ' + pings(b) + ' ' + (kinds(b).indexOf('kivo://x') === -1) + ' ' + "
                   "(kinds(a).indexOf('kivo://x=1') !== -1)"),
            "5 3 true true");
  // It answers again: told to report, and pinged again.
  js.run("say(b, { type: 'alive', document: 'docB', seq: 2 }); round();");
  EXPECT_EQ(js.run("b.got.slice(-2).map(function (m) { return m.type; }).join(' ') + ' ' + fetched.length"), "attached ping 1");
}

TEST(HeadlessEventsWorker, AStreamEndedForGoodIsOpenedAgainAfterAGrowingPause) {
  JsContext js;
  js.run(kFakes);
  js.run(std::string(sim::events_worker_script()));
  js.run(R"JS(
    var a = connectPage('a');
    say(a, { type: 'join', token: 't', document: 'docA' });
    sources[0].readyState = 2; sources[0].onerror();
  )JS");
  EXPECT_EQ(js.run("String(sources.length) + ' ' + timers.map(function (t) { return t.ms; }).join(',')"), "1 1000");
  js.run("timers[0].fn(); sources[1].readyState = 2; sources[1].onerror();");
  EXPECT_EQ(js.run("String(sources.length) + ' ' + timers.map(function (t) { return t.ms; }).join(',')"), "2 1000,2000");
  // A page joining meanwhile waits for the stream the timer opens, and so do the pages before it.
  js.run(R"JS(
    var b = connectPage('b');
    say(b, { type: 'join', token: 't', document: 'docB' });
    timers[1].fn(); sources[2].readyState = 1; sources[2].onopen();
  )JS");
  EXPECT_EQ(js.run("String(sources.length) + ' ' + kinds(a) + '|' + kinds(b)"), "3 attached|attached");
  EXPECT_EQ(js.run("sources[2].url === sources[0].url ? 'same' : 'other'"), "same");
}

// The page's side: it joins the worker, reports (with the hub and its window) only once attached,
// again after every reconnect, takes its events from the port, and leaves as it goes away.
TEST(HeadlessEventsWorker, APageJoinsReportsThroughTheHubAndLeaves) {
  JsContext js;
  js.run(kFakes);
  js.run(R"JS(
    var posted = [], seen = [], handlers = {}, workers = [];
    window.addEventListener = function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); };
    window.fetch = function (path, init) {
      var body = JSON.parse(init.body);
      body.path = path;
      body.keepalive = !!init.keepalive;
      posted.push(body);
      return Promise.resolve({ json: function () { return Promise.resolve({ ok: true }); } });
    };
    window.SharedWorker = function (url) {
      this.url = url;
      var page = this;
      this.port = { sent: [], postMessage: function (m) { this.sent.push(m); } };
      workers.push(this);
    };
    function reports() {
      return JSON.stringify(posted.filter(function (m) { return m.path === '/__kivo/listen'; })
        .map(function (m) { return m.seq + ' ' + m.events.join(',') + ' ' + m.hub + ' ' + m.window + (m.keepalive ? ' keepalive' : ''); }));
    }
  )JS");
  js.run(script_body(sim::bootstrap_script("tok", "pet")));
  js.run("window.__KIVO_INTERNALS__.listen('kivo://a', function (e) { seen.push(e.payload); });");
  EXPECT_EQ(js.run("workers.length + ' ' + workers[0].url + ' ' + JSON.stringify(workers[0].port.sent[0].type) + ' ' + "
                   "workers[0].port.sent[0].token + ' ' + posted.length + ' ' + sources.length"),
            R"(1 /__kivo/events-worker.js "join" tok 0 0)");
  js.run("workers[0].port.onmessage({ data: { type: 'attached', hub: 'H1' } });");
  EXPECT_EQ(js.run("reports()"), R"(["1 kivo://a H1 pet"])");
  EXPECT_EQ(js.run("String(posted[0].document === workers[0].port.sent[0].document)"), "true");
  js.run(R"JS(workers[0].port.onmessage({ data: { type: 'event', event: 'kivo://a', payload: 7 } });
              workers[0].port.onmessage({ data: { type: 'event', event: 'kivo://b', payload: 8 } });)JS");
  EXPECT_EQ(js.run("JSON.stringify(seen)"), "[7]");
  js.run("workers[0].port.onmessage({ data: { type: 'attached', hub: 'H1' } });");
  EXPECT_EQ(js.run("reports()"), R"(["1 kivo://a H1 pet","2 kivo://a H1 pet"])");
  js.run("handlers.pagehide.forEach(function (fn) { fn({}); });");
  EXPECT_EQ(js.run("reports() + ' ' + workers[0].port.sent.slice(-1)[0].type"),
            R"(["1 kivo://a H1 pet","2 kivo://a H1 pet","3  H1 pet keepalive"] leave)");
}

// The page answers the hub's pings and tells it each report it made; a report the host refuses (a
// full hub) is said in the console and to the page's notices, and asked again after a pause until
// it is taken.
TEST(HeadlessEventsWorker, APageAnswersPingsAndSaysWhenItIsRefusedAPlace) {
  JsContext js;
  js.run(kFakes);
  js.run(R"JS(
    var handlers = {}, workers = [], errors = [], told = 0, answers = [];
    window.addEventListener = function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); };
    window.dispatchEvent = function (e) { if (e.type === 'kivo:events') told += 1; };
    window.Event = function (type) { this.type = type; };
    window.console = { error: function (text) { errors.push(text); } };
    window.fetch = function (path, init) {
      var answer = answers.length ? answers.shift() : { ok: true };
      return Promise.resolve({ json: function () { return Promise.resolve(answer); } });
    };
    window.SharedWorker = function () {
      this.port = { sent: [], postMessage: function (m) { this.sent.push(m); } };
      workers.push(this);
    };
    function sent() { return workers[0].port.sent.map(function (m) { return m.type + (m.seq !== undefined ? m.seq : ''); }).join(' '); }
  )JS");
  js.run(script_body(sim::bootstrap_script("tok", "pet")));
  js.run("window.__KIVO_INTERNALS__.listen('kivo://a', function () {});");
  js.run("workers[0].port.onmessage({ data: { type: 'attached', hub: 'H1' } });");
  js.run("workers[0].port.onmessage({ data: { type: 'ping' } });");
  EXPECT_EQ(js.run("sent() + ' ' + window.__KIVO_INTERNALS__.eventsTrouble()"), "join alive1 alive1 null");

  js.run(R"JS(
    answers.push({ ok: false, error: 'too many pages share this event stream' });
    window.__KIVO_INTERNALS__.listen('kivo://b', function () {});
  )JS");
  EXPECT_EQ(js.run("window.__KIVO_INTERNALS__.eventsTrouble() + '|' + errors.join(',') + '|' + told + '|' + "
                   "timers.map(function (t) { return t.ms; }).join(',')"),
            "too many pages share this event stream|KivoTovli: this page gets no events: too many pages share this event "
            "stream|1|1000");
  // Asked again once the pause is over: taken now, and the notice goes.
  js.run("timers[0].fn();");
  EXPECT_EQ(js.run("window.__KIVO_INTERNALS__.eventsTrouble() + ' ' + told + ' ' + sent()"), "null 2 join alive1 alive1 alive3");
}

TEST(HeadlessEventsWorker, APageWhoseWorkerFailsOpensAStreamOfItsOwn) {
  JsContext js;
  js.run(kFakes);
  js.run(R"JS(
    var workers = [];
    window.addEventListener = function () {};
    window.fetch = function () { return Promise.resolve({ json: function () { return Promise.resolve({ ok: true }); } }); };
    window.SharedWorker = function () { this.port = { postMessage: function () {} }; workers.push(this); };
  )JS");
  js.run(script_body(sim::bootstrap_script("tok", "optimizer")));
  js.run("window.__KIVO_INTERNALS__.listen('kivo://a', function () {});");
  js.run("workers[0].onerror({});");
  EXPECT_EQ(js.run("sources.length + ' ' + sources[0].url.replace(/stream=[0-9a-f]{32}/, 'stream=D')"),
            "1 /__kivo/events?window=optimizer&stream=D&token=tok");
}

// The page tells whether a record it found is the one kept by the revision the host named it
// by: both sides must name every text alike, whatever characters it holds.
TEST(HeadlessArtRevision, ThePageNamesARecordAsTheHostDoes) {
  for (const std::string& mode : {std::string("single_portrait"), std::string("é ü"), std::string("✓ 字"),
                                  std::string("😀 \xf0\x9f\x8e\xa8"), std::string("")}) {
    JsContext js;
    js.run(kFakes);
    js.run(R"JS(
      var posted = [];
      window.addEventListener = function () {};
      var document = { addEventListener: function () {} };
      window.fetch = function (path, init) {
        posted.push(JSON.parse(init.body));
        return Promise.resolve({ status: 200, json: function () { return Promise.resolve({ ok: true }); } });
      };
    )JS");
    const Value record = Value::object({{"mode", mode}, {"updatedAt", 1}});
    const std::string text = kivo::json::write(record);
    sim::PageStorageState state;
    state.custom_art = text;
    const Value kept = sim::bootstrap_kept_state(state, sim::ArtRevisions().of(state.custom_art));
    js.run(script_body(sim::bootstrap_script("tok", "pet", {}, &kept)));
    js.run("window.__KIVO_INTERNALS__.keepCustomArt(" + text + ");");
    EXPECT_EQ(js.run("JSON.stringify(posted)"), "[]") << mode << ": the kept record is not sent again";
    js.run("window.__KIVO_INTERNALS__.keepCustomArt({ mode: 'other', updatedAt: 1 });");
    EXPECT_EQ(js.run("JSON.stringify(posted.map(function (p) { return p.customArt; }))"),
              R"(["{\"mode\":\"other\",\"updatedAt\":1}"])") << mode;
  }
}

// A goodbye too large for the keepalive allowance goes in pieces from spare documents, and the
// host puts them together: the pieces must hold the whole body wherever an emoji's two halves
// fall against a piece's edge (here the first half ends the first piece of 20 000 characters).
TEST(HeadlessPageStorage, AGoodbyeInPiecesHoldsTheWholeBodyWhereverASurrogatePairFalls) {
  for (int length : {39998, 39999, 40000, 40001, 59999}) {
    JsContext js;
    js.run(kFakes);
    js.run(R"JS(
      var handlers = {}, sent = [];
      window.addEventListener = function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); };
      // Nothing answers: the first batch stays on its way and the rest waits behind it.
      window.fetch = function (path, init) { sent.push(JSON.parse(init.body)); return new Promise(function () {}); };
      function Frame() {
        this.style = {};
        this.setAttribute = function () {};
        this.contentWindow = { fetch: window.fetch };
      }
      var document = {
        addEventListener: function () {},
        createElement: function () { return new Frame(); },
        documentElement: { appendChild: function (f) { f.parentNode = this; }, removeChild: function () {} }
      };
      function Storage() { this.items = {}; }
      Storage.prototype.getItem = function (k) { return Object.prototype.hasOwnProperty.call(this.items, k) ? this.items[k] : null; };
      Storage.prototype.setItem = function (k, v) { this.items[k] = String(v); };
      Storage.prototype.removeItem = function (k) { delete this.items[k]; };
      Storage.prototype.clear = function () { this.items = {}; };
      window.localStorage = new Storage();
    )JS");
    const Value kept = sim::bootstrap_kept_state(sim::PageStorageState{}, std::nullopt);
    js.run(script_body(sim::bootstrap_script("tok", "pet", {}, &kept)));
    js.run("localStorage.setItem('small', 'a');");
    ASSERT_EQ(js.run("String(sent.length)"), "1") << "the first batch is on its way";
    js.run("var length = " + std::to_string(length) + ";" + R"JS(
      var page = sent[0].page;
      var prefix = JSON.stringify({ page: page, set: { big: '' } }).length - 3;
      var suffix = ('"},"order":{"set":{"big":2}},"made":{"set":{"big":' + Date.now() + '}}}').length;
      function filler(n) { return new Array(n + 1).join('x'); }
      var value = filler(19999 - prefix) + '\uD83D\uDE00' + filler(length - 19999 - 2 - suffix);
      localStorage.setItem('big', value);
      handlers.pagehide.forEach(function (fn) { fn({}); });
      var pieces = sent.filter(function (b) { return b.piece; });
      pieces.sort(function (a, b) { return a.piece.index - b.piece.index; });
      var whole = pieces.map(function (b) { return b.text; }).join('');
    )JS");
    EXPECT_EQ(js.run("String(whole.length)"), std::to_string(length)) << "the goodbye body is as long as asked";
    EXPECT_EQ(js.run("pieces.map(function (b, i) { return b.piece.index === i && b.piece.count === pieces.length; }).join()"),
              js.run("pieces.map(function () { return true; }).join()"))
        << length;
    EXPECT_EQ(js.run("String(JSON.parse(whole).set.big === value)"), "true") << length;
  }
}

}  // namespace
