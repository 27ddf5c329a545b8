// The headless pages' shared event stream, run in JavaScriptCore: the worker that holds one stream
// for every page of a browser, and a page's side of it, against fake EventSource, ports and fetch.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sim/headless_bootstrap.hpp"
#include "platform/sim/headless_events_worker.hpp"
#include "platform/sim/headless_run_proof.hpp"
#include "support/json_value.hpp"
#include "support/json_writer.hpp"
#include "unit/linux/js_context.hpp"
#include "unit/linux/sealed_bodies.hpp"

namespace sim = kivo::platform::sim;
using kivo::json::Value;

namespace {

// The script of a <script> element.
std::string script_body(const std::string& element) {
  const auto open = element.find('>') + 1;
  return element.substr(open, element.rfind("</script>") - open);
}

// The run's proof key: the pages' and the worker's (given by the first page that joins it).
constexpr const char* kRunKey = "5f0c1e2d3a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9a0b1c2d3e4f";

constexpr const char* kFakes = R"JS(
  var self = this;
  var window = this;
  self.crypto = { getRandomValues: function (a) { for (var i = 0; i < a.length; i++) a[i] = 3 * i + 1; return a; } };
  var sources = [];
  self.EventSource = function (url) { this.url = url; this.readyState = 0; sources.push(this); };
  self.EventSource.prototype.close = function () { this.readyState = 2; this.closed = true; };
  var timers = [];
  self.setTimeout = function (fn, ms) { timers.push({ fn: fn, ms: ms }); return timers.length; };
  self.clearTimeout = function (id) { if (timers[id - 1]) timers[id - 1].cleared = true; };
  var intervals = [];
  self.setInterval = function (fn, ms) { intervals.push({ fn: fn, ms: ms }); return intervals.length; };
  // The port answers challenges as the run (with the worker's own proof) while `runAnswers`.
  var fetched = [], proofs = 0, runAnswers = true;
  self.fetch = function (path, init) {
    if (path === '/__kivo/prove') {
      proofs += 1;
      var value = runAnswers ? runProof(JSON.parse(init.body).challenge) : 'not the run';
      return Promise.resolve({ status: 200, json: function () { return Promise.resolve({ ok: true, value: value }); } });
    }
    fetched.push({ path: path, type: init.headers['Content-Type'], body: JSON.parse(opened(init.body)) });
    return Promise.resolve({});
  };
  // A port pair's page end: what the worker posted to it.
  function Port(name) { this.name = name; this.got = []; }
  Port.prototype.postMessage = function (m) { this.got.push(JSON.parse(JSON.stringify(m))); };
  // A page's message, with the page's token unless it names one (and the run's key on a join).
  var pageToken = 't';
  function say(port, message) {
    if (!('token' in message)) message.token = pageToken;
    if (message.type === 'join' && !('key' in message)) message.key = runKeyText;
    port.worker.onmessage({ data: message });
  }
  function connectPage(name) {
    var page = new Port(name);
    var workerEnd = { postMessage: function (m) { page.postMessage(m); } };
    self.onconnect({ ports: [workerEnd] });
    page.worker = workerEnd;
    return page;
  }
  function kinds(port) { return port.got.map(function (m) { return m.type === 'event' ? m.event + '=' + JSON.stringify(m.payload) : m.type; }).join(' '); }
)JS";

// The shared worker's script over the fakes, with no page connected yet.
void start_worker(JsContext& js) {
  js.run(kFakes);
  js.run(sealed_body_opener(kRunKey));
  js.run(std::string("var runKeyText = '") + kRunKey + "';");
  js.run(std::string(sim::events_worker_script()));
}

TEST(HeadlessEventsWorker, OneStreamForAllPagesEachEventToThePagesNamed) {
  JsContext js;
  start_worker(js);
  js.run(R"JS(
    pageToken = 't o';
    var a = connectPage('a'), b = connectPage('b');
    say(a, { type: 'join', document: 'docA' });
    say(b, { type: 'join', document: 'docB' });
  )JS");
  // The run proved itself to the worker first.
  EXPECT_EQ(js.run("proofs + ' ' + sources.length"), "1 1");
  EXPECT_EQ(js.run("sources[0].url.replace(/hub=[0-9a-f]{32}/, 'hub=H')"), "/__kivo/events?hub=H&token=t%20o");
  // Nothing is attached before the stream opens; then every page is told, with the hub's name.
  EXPECT_EQ(js.run("kinds(a) + '|' + kinds(b)"), "|");
  js.run("sources[0].readyState = 1; sources[0].onopen();");
  EXPECT_EQ(js.run("kinds(a) + '|' + kinds(b) + '|' + (a.got[0].hub === sources[0].url.match(/hub=([0-9a-f]+)/)[1])"),
            "attached|attached|true");

  // Each event goes to the pages it names; a page that joins later is told at once.
  js.run(R"JS(
    var c = connectPage('c');
    say(c, { type: 'join', document: 'docC' });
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

  // The stream broke: it is not opened again by itself (whoever holds the port by then would get
  // the token); the pages are told, and once one of them says the run proved itself, the worker
  // asks the port itself and opens it again, and every page is told to report again (the host's
  // side starts empty).
  js.run("sources[0].onerror();");
  EXPECT_EQ(js.run("kinds(b) + '|' + sources[0].closed + '|' + String(sources.length) + '|' + String(timers.length)"),
            "attached kivo://y=2 kivo://w=4 lost|true|1|0");
  js.run("say(b, { type: 'resume', document: 'docB' }); say(b, { type: 'resume', document: 'docB' });");
  EXPECT_EQ(js.run("proofs + ' ' + sources.length + ' ' + timers.length"), "2 2 0");
  js.run("sources[1].onopen();");
  EXPECT_EQ(js.run("kinds(b) + '|' + String(sources.length) + '|' + (sources[1].url === sources[0].url)"),
            "attached kivo://y=2 kivo://w=4 lost attached|2|true");
}

// A page that went without its goodbye (a crashed tab) answers no pings: after three it is dropped
// and the host is told to free its place; a page that answers stays, and one that answers again
// after being dropped (a tab the browser had frozen) joins again.
TEST(HeadlessEventsWorker, APageThatStopsAnsweringIsDroppedAndJoinsAgainWhenItAnswers) {
  JsContext js;
  start_worker(js);
  js.run(R"JS(
    var a = connectPage('a'), b = connectPage('b');
    say(a, { type: 'join', document: 'docA' });
    say(b, { type: 'join', document: 'docB' });
  )JS");
  js.run(R"JS(
    sources[0].readyState = 1; sources[0].onopen();
    say(b, { type: 'alive', document: 'docB', seq: 2 });
    function round() { intervals[0].fn(); say(a, { type: 'alive', document: 'docA', seq: 1 }); }
    function pings(port) { return port.got.filter(function (m) { return m.type === 'ping'; }).length; }
    round(); round(); round();
  )JS");
  EXPECT_EQ(js.run("intervals.length + ' ' + intervals[0].ms + ' ' + pings(a) + ' ' + pings(b) + ' ' + fetched.length"),
            "1 10000 3 3 0");
  js.run("round();");
  // Sealed, as the pages' reports: one on its way at the stop may reach the port's next holder.
  EXPECT_EQ(js.run("fetched.length + ' ' + fetched[0].path + ' ' + fetched[0].type + ' ' + JSON.stringify(fetched[0].body.gone) + ' ' + "
                   "(fetched[0].body.hub === sources[0].url.match(/hub=([0-9a-f]+)/)[1])"),
            R"(1 /__kivo/listen application/x-kivo-sealed [{"document":"docB","seq":2}] true)");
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

  // The stream broke: whoever holds the port may not be the run, so a page dropped meanwhile is not
  // told to it (the report carries the token). Once a page says the run proved itself and the
  // stream is open again, the next one is.
  js.run("sources[0].onerror(); round(); round(); round(); round();");
  EXPECT_EQ(js.run("fetched.length + ' ' + kinds(b).split(' lost ')[1]"), "1 ping ping");
  js.run(R"JS(
    say(a, { type: 'resume', document: 'docA' });
  )JS");
  js.run(R"JS(
    sources[1].onopen();
    say(b, { type: 'alive', document: 'docB', seq: 3 });
    round(); round(); round(); round();
  )JS");
  EXPECT_EQ(js.run("fetched.length + ' ' + JSON.stringify(fetched[1].body.gone)"), R"(2 [{"document":"docB","seq":3}])");
}

// A stream that never opens (the host refused it, or the port does not answer as the run) is tried
// again only when a page of the run joins or says the run proved itself, after a pause that
// doubles, and only once the run proved itself to the worker; a page that found another program
// answering in the run's place has the stream dropped. Only a page that joined may ask either.
TEST(HeadlessEventsWorker, AStreamIsOpenedAgainOnlyForAPageTheRunProvedItselfTo) {
  JsContext js;
  start_worker(js);
  js.run(R"JS(
    var a = connectPage('a');
    say(a, { type: 'join', document: 'docA' });
  )JS");
  js.run("sources[0].onerror();");
  EXPECT_EQ(js.run("kinds(a) + ' ' + String(sources.length) + ' ' + String(timers.length)"), "down 1 0");
  js.run("say(a, { type: 'resume', document: 'docA' }); timers[0].fn();");
  js.run("sources[1].onerror(); say(a, { type: 'resume', document: 'docA' });");
  EXPECT_EQ(js.run("kinds(a) + ' ' + String(sources.length) + ' ' + timers.map(function (t) { return t.ms; }).join(',')"),
            "down down 2 1000,2000");
  // A page joining meanwhile waits for the stream the timer opens, and so do the pages before it.
  js.run(R"JS(
    var b = connectPage('b'), c = connectPage('c');
    say(b, { type: 'join', document: 'docB' });
    timers[1].fn();
  )JS");
  js.run("sources[2].readyState = 1; sources[2].onopen();");
  EXPECT_EQ(js.run("String(sources.length) + ' ' + kinds(a) + '|' + kinds(b)"), "3 down down attached|attached");
  EXPECT_EQ(js.run("sources[2].url === sources[0].url ? 'same' : 'other'"), "same");
  js.run("say(c, { type: 'drop', document: 'docA' }); say(c, { type: 'resume', document: 'docC' });");
  EXPECT_EQ(js.run("String(!!sources[2].closed) + ' ' + kinds(c)"), "false ");
  js.run("say(b, { type: 'drop', document: 'docB' });");
  EXPECT_EQ(js.run("String(sources[2].closed) + ' ' + kinds(a) + '|' + kinds(b)"), "true down down attached lost|attached lost");
  // Another program answers the worker's question: however the pages of the run join or ask, the
  // token goes nowhere, and the pause grows.
  js.run("runAnswers = false; say(c, { type: 'join', document: 'docC' });");
  js.run("say(c, { type: 'resume', document: 'docC' });");
  EXPECT_EQ(js.run("String(sources.length) + ' ' + kinds(c) + ' ' + timers.map(function (t) { return t.ms; }).join(',')"),
            "3 down 1000,2000,1000");
  js.run("timers[2].fn();");
  EXPECT_EQ(js.run("String(sources.length) + ' ' + kinds(c)"), "3 down down");
}

// The page's side: it joins the worker, reports (with the hub and its window) only once attached,
// again after every reconnect, takes its events from the port, and leaves as it goes away.
TEST(HeadlessEventsWorker, APageJoinsReportsThroughTheHubAndLeaves) {
  JsContext js;
  js.run(kFakes);
  js.run(sealed_body_opener(""));
  js.run(R"JS(
    var posted = [], seen = [], handlers = {}, workers = [];
    window.addEventListener = function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); };
    window.fetch = function (path, init) {
      var body = JSON.parse(opened(init.body));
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

// A page with the run's proof key, joined to a fake worker, with page storage kept: `prove` answers
// its challenges (a function of the challenge giving a fetch answer), `posted` is every request.
constexpr const char* kPageFakes = R"JS(
  var posted = [], handlers = {}, workers = [], toldKeeping = 0, prove = null;
  window.addEventListener = function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); };
  window.Event = function (type) { this.type = type; };
  window.dispatchEvent = function (e) { if (e.type === 'kivo:keeping') toldKeeping += 1; };
  window.fetch = function (path, init) {
    posted.push({ path: path, token: init.headers['X-Kivo-Token'] || null, body: JSON.parse(opened(init.body)) });
    if (path === '/__kivo/prove') return prove(posted[posted.length - 1].body.challenge);
    return Promise.resolve({ status: 200, json: function () { return Promise.resolve({ ok: true }); } });
  };
  function answer(status, value) {
    return function () { return Promise.resolve({ status: status, json: function () { return Promise.resolve(value); } }); };
  }
  function unreachable() { return Promise.reject(new TypeError('Failed to fetch')); }
  window.SharedWorker = function () {
    this.port = { sent: [], postMessage: function (m) { this.sent.push(m.type); } };
    workers.push(this);
  };
  function worker(type) { workers[0].port.onmessage({ data: { type: type, hub: 'H1' } }); }
  var document = { addEventListener: function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); } };
  function Storage() { this.items = {}; }
  Storage.prototype.getItem = function (k) { return Object.prototype.hasOwnProperty.call(this.items, k) ? this.items[k] : null; };
  Storage.prototype.setItem = function (k, v) { this.items[k] = String(v); };
  Storage.prototype.removeItem = function (k) { delete this.items[k]; };
  Storage.prototype.clear = function () { this.items = {}; };
  Storage.prototype.key = function (i) { var keys = Object.keys(this.items); return i < keys.length ? keys[i] : null; };
  Object.defineProperty(Storage.prototype, 'length', { configurable: true, get: function () { return Object.keys(this.items).length; } });
  window.localStorage = new Storage();
  function paths(from) { return posted.slice(from).map(function (p) { return p.path + (p.token ? '+token' : ''); }).join(' '); }
  var outcome = '';
  function call() {
    window.__KIVO_INTERNALS__.invoke('echo', { prompt: 'draft' }).then(function () { outcome = 'sent'; },
                                                                      function (e) { outcome = e.message + ' (' + e.runOver + ')'; });
  }
  function ended() { var t = window.__KIVO_INTERNALS__.keepingTrouble(); return t ? String(t.ended) : 'none'; }
)JS";

// The challenge the fake randomness makes (every 16 random bytes are 1, 4, 7, ...).
std::string fake_challenge() {
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", 3 * i + 1);
    hex += b;
  }
  return hex;
}

// `more` is script run before the page's bootstrap (fakes of its own).
void start_page(JsContext& js, const std::string& more = "") {
  js.run(kFakes);
  js.run(sealed_body_opener(kRunKey));
  js.run(kPageFakes);
  js.run("var right = '" + sim::run_proof(kRunKey, fake_challenge()) + "';");
  if (!more.empty()) js.run(more);
  const Value kept = sim::bootstrap_kept_state(sim::PageStorageState{}, sim::PageStorageTimes{});
  js.run(script_body(sim::bootstrap_script("tok", "optimizer", {}, &kept, kRunKey)));
}

// Once its stream is attached the page asks the port for the proof of a fresh challenge, and
// takes only the run's own answer to that challenge: anything else and the page is over, sends
// nothing with the token, and has the stream dropped.
TEST(HeadlessRunWatch, APageTakesOnlyTheRunsAnswerToItsOwnChallenge) {
  const std::string other_challenge = sim::run_proof(kRunKey, std::string(32, '0'));
  const std::string other_key = sim::run_proof(std::string(64, 'a'), fake_challenge());
  struct Case {
    std::string answer;  // JavaScript: the prove function
    const char* ended;
    const char* outcome;
  };
  const std::string over =
      "The KivoTovli run that opened this tab is over or does not answer as itself: nothing was sent. (not-sent)";
  for (const Case& c : {
           Case{"answer(200, { ok: true, value: right })", "none", "sent"},
           Case{"answer(200, { ok: true, value: null })", "refused", over.c_str()},
           Case{"answer(200, { ok: true, value: '" + other_challenge + "' })", "refused", over.c_str()},
           Case{"answer(200, { ok: true, value: '" + other_key + "' })", "refused", over.c_str()},
           Case{"answer(200, { ok: false, value: right })", "refused", over.c_str()},
           Case{"answer(403, { ok: false, error: 'forbidden' })", "refused", over.c_str()},
           Case{"unreachable", "unreachable", over.c_str()},
       }) {
    JsContext js;
    start_page(js);
    js.run("prove = " + c.answer + "; worker('attached');");
    js.run("var from = posted.length; call();");
    EXPECT_EQ(js.run("paths(0)").rfind("/__kivo/prove", 0), 0u) << c.answer;
    EXPECT_EQ(js.run("String(posted[0].token) + ' ' + JSON.stringify(Object.keys(posted[0].body))"), R"(null ["challenge"])");
    EXPECT_EQ(js.run("ended()"), c.ended) << c.answer;
    EXPECT_EQ(js.run("outcome"), c.outcome) << c.answer;
    const bool sent = std::string(c.outcome) == "sent";
    EXPECT_EQ(js.run("paths(from)"), sent ? "/__kivo/invoke+token" : "") << c.answer;
    EXPECT_EQ(js.run("String(workers[0].port.sent.indexOf('drop') >= 0)"),
              c.answer.find("answer(200") == 0 && !sent ? "true" : "false") << c.answer;
  }
}

// What a page sends with its token goes sealed under keys of the run's proof key. A call still
// waiting for its answer when the stream breaks gets none (the run closed its connection, or the
// port is another program's): it ends at once with a text of its own, and the browser drops it.
TEST(HeadlessRunWatch, ACallGoesSealedAndOneWaitingWhenTheRunEndsEndsAtOnce) {
  JsContext js;
  start_page(js, R"JS(
    var aborted = 0;
    window.AbortController = function () { this.signal = {}; this.abort = function () { aborted += 1; }; };
  )JS");
  js.run(R"JS(
    prove = answer(200, { ok: true, value: right });
    worker('attached');
    var waiting = null, pageFetch = window.fetch;
    window.fetch = function (path, init) {
      if (path !== '/__kivo/invoke') return pageFetch(path, init);
      waiting = { type: init.headers['Content-Type'], body: init.body, text: opened(init.body), signal: init.signal };
      return new Promise(function () {});
    };
    call();
  )JS");
  EXPECT_EQ(js.run("waiting.type"), "application/x-kivo-sealed");
  EXPECT_EQ(js.run("String(String.fromCharCode.apply(null, waiting.body).indexOf('draft'))"), "-1");
  EXPECT_EQ(js.run("String(JSON.parse(waiting.text).args.prompt)"), "draft");
  EXPECT_EQ(js.run("outcome + String(aborted)"), "0");
  js.run("prove = function () { return new Promise(function () {}); }; worker('lost');");
  EXPECT_EQ(js.run("outcome"),
            "The KivoTovli run that opened this tab is over or does not answer as itself: this call got no answer. (no-answer)");
  // Nothing has answered yet: the run may come back, and the page says so.
  EXPECT_EQ(js.run("String(aborted) + ' ' + ended()"), "1 unreachable");
}

// The stream broke: the page says at once that the run is over and sends nothing with the token
// (calls, storage writes, its goodbye) while only others answer; it asks again after a pause, and
// once the run answered, the held writes go, the stream is resumed, and the page asks once more
// when it is attached again.
TEST(HeadlessRunWatch, AfterTheStreamBrokeNothingGoesOutUntilTheRunProvesItself) {
  JsContext js;
  start_page(js);
  js.run("prove = answer(200, { ok: true, value: right }); worker('attached'); localStorage.setItem('before', '1');");
  ASSERT_EQ(js.run("ended() + ' ' + paths(0)"), "none /__kivo/prove /__kivo/page-storage+token /__kivo/listen+token");

  js.run("var answerLater; prove = function () { return new Promise(function (done) { answerLater = done; }); };");
  js.run("var toldBefore = toldKeeping, from = posted.length; worker('lost');");
  // Nothing answered yet: the changes wait. The origin's storage holds nothing of the page's (a
  // reload would get whoever holds the port), while the page reads its own view.
  EXPECT_EQ(js.run("ended() + ' ' + (toldKeeping > toldBefore) + ' ' + paths(from)"), "unreachable true /__kivo/prove");
  EXPECT_EQ(js.run("JSON.stringify(localStorage.items) + ' ' + localStorage.getItem('before')"), "{} 1");
  js.run(R"JS(
    answerLater({ status: 200, json: function () { return Promise.resolve({ ok: true, value: null }); } });
    localStorage.setItem('after', 'typed while over');
    call();
    window.__KIVO_INTERNALS__.emit('kivo://bus', { text: 'field text' }).catch(function () {});
    window.__KIVO_INTERNALS__.listen('kivo://x', function () {});
    handlers.visibilitychange.forEach(function (fn) { document.visibilityState = 'hidden'; fn({}); });
  )JS");
  EXPECT_EQ(js.run("paths(from)"), "/__kivo/prove");
  EXPECT_EQ(js.run("outcome.indexOf('nothing was sent') > 0 ? 'refused' : outcome"), "refused");
  EXPECT_EQ(js.run("workers[0].port.sent.filter(function (t) { return t !== 'join' && t !== 'alive'; }).join(' ')"), "resume drop");

  // Asked again after a pause; the run answers this time.
  js.run(R"JS(
    prove = answer(200, { ok: true, value: right });
    var retry = timers.filter(function (t) { return !t.cleared; }).pop();
    retry.fn();
  )JS");
  EXPECT_EQ(js.run("String(retry.ms)"), "1000");
  EXPECT_EQ(js.run("ended()"), "none");
  EXPECT_EQ(js.run("workers[0].port.sent.filter(function (t) { return t !== 'join' && t !== 'alive'; }).join(' ')"), "resume drop resume");
  EXPECT_EQ(js.run("JSON.stringify(posted.filter(function (p) { return p.path === '/__kivo/page-storage'; }).pop().body.set)"),
            R"({"after":"typed while over"})");
  // The page reads the write made while the run did not answer; the origin's storage still holds nothing.
  EXPECT_EQ(js.run("JSON.stringify(localStorage.items) + ' ' + localStorage.getItem('before') + ' ' + localStorage.getItem('after')"),
            "{} 1 typed while over");
  js.run("from = posted.length; worker('attached');");
  EXPECT_EQ(js.run("paths(from).split(' ').indexOf('/__kivo/prove') >= 0 ? 'asked' : paths(from)"), "asked");

  // An answer on its way when the stream broke counts for nothing, right as it may be: the run
  // may have stopped after giving it.
  js.run("prove = function () { return new Promise(function (done) { answerLater = done; }); }; worker('attached');"
         "var early = answerLater; from = posted.length; worker('lost');"
         "early({ status: 200, json: function () { return Promise.resolve({ ok: true, value: right }); } });");
  EXPECT_EQ(js.run("ended() + ' ' + paths(from)"), "unreachable /__kivo/prove");

  // Its goodbye as the page goes away while the run is over: nothing.
  js.run("prove = function () { return new Promise(function () {}); }; worker('lost'); from = posted.length;"
         "localStorage.setItem('last', 'x'); handlers.pagehide.forEach(function (fn) { fn({}); });");
  EXPECT_EQ(js.run("paths(from)"), "");
}

// Without shared workers one page runs the hub for the others (a lock, a broadcast channel). Every
// page of the origin hears the channel (one of whoever held the port meanwhile too): what goes on
// it is sealed under the run's keys, and what does not open so is not heard. The hub opens its
// stream only once the run proved itself to it; a page that takes the lock over later (its holder
// went) may have been open long after the run stopped, and sends nothing but the challenge until
// the run answered it.
constexpr const char* kRelayFakes = R"JS(
  window.SharedWorker = undefined;
  var channels = [];
  // The hub's channels (the tabs' storage channel is another, sealed under its own label).
  window.BroadcastChannel = function (name) { this.name = name; this.sent = []; this.raw = []; if (name !== 'kivo-page-storage') channels.push(this); };
  BroadcastChannel.prototype.postMessage = function (m) { if (this.name === 'kivo-page-storage') return; this.raw.push(m); this.sent.push(JSON.parse(opened(m))); };
  var lockFree = false, lockWaiters = [];
  var navigator = { locks: { request: function (name, options, fn) {
    if (typeof options === 'function') { fn = options; options = {}; }
    if (options.ifAvailable) return Promise.resolve(fn(lockFree ? { name: name } : null));
    lockWaiters.push(fn);
    return new Promise(function () {});
  } } };
  function onChannel(data) { channels[0].onmessage({ data: data }); }
  function fromHub(message) {
    onChannel(sealBody('kivo-events-hub', JSON.stringify({ to: channels[0].sent[0].hub.document, message: message })));
  }
  var pending = [];
  function later() { return new Promise(function (done) { pending.push(done); }); }
  function answerAll(value) {
    pending.splice(0).forEach(function (done) {
      done({ status: 200, json: function () { return Promise.resolve({ ok: true, value: value }); } });
    });
  }
)JS";

TEST(HeadlessRunWatch, APageThatTakesTheHubOverOpensNoStreamBeforeTheRunProvedItself) {
  {
    JsContext js;
    start_page(js, std::string(kRelayFakes) + "lockFree = true; prove = answer(200, { ok: true, value: right });");
    EXPECT_EQ(js.run("sources.length + ' ' + sources[0].url.replace(/hub=[0-9a-f]{32}/, 'hub=H') + ' ' + paths(0)"),
              "1 /__kivo/events?hub=H&token=tok /__kivo/prove");
  }
  JsContext js;
  start_page(js, kRelayFakes);
  // Another page holds the hub: this one joins it over the channel, sealed.
  EXPECT_EQ(js.run("JSON.stringify(channels[0].sent.map(function (m) { return [m.hub.type, m.hub.token]; })) + ' ' + "
                   "sources.length + ' ' + lockWaiters.length"),
            R"([["join","tok"]] 0 1)");
  EXPECT_EQ(js.run("String(String.fromCharCode.apply(null, channels[0].raw[0]).indexOf('tok'))"), "-1");
  // What does not open under the run's keys is not heard: a forged message, or one changed on its way.
  js.run(R"JS(
    onChannel({ to: channels[0].sent[0].hub.document, message: { type: 'attached', hub: 'forged' } });
    var forged = sealBody('kivo-events-hub', JSON.stringify({ to: channels[0].sent[0].hub.document, message: { type: 'attached', hub: 'H9' } }));
    forged[20] ^= 1;
    onChannel(forged);
    onChannel('not sealed');
  )JS");
  EXPECT_EQ(js.run("paths(0)"), "");
  js.run("prove = answer(200, { ok: true, value: right }); fromHub({ type: 'attached', hub: 'H0' }); call();");
  ASSERT_EQ(js.run("outcome + ' ' + paths(0)"), "sent /__kivo/prove /__kivo/invoke+token /__kivo/listen+token");

  // The holder went; this page takes the lock over: its hub and the page each ask the port.
  js.run("prove = later; var from = posted.length; lockWaiters.shift()({ name: 'kivo-events-hub' });");
  EXPECT_EQ(js.run("sources.length + ' ' + paths(from) + ' ' + JSON.stringify(channels[0].sent.slice(-1))"),
            R"(0 /__kivo/prove /__kivo/prove [{"newHub":true}])");
  // A wrong answer: still no stream; the page is over and asks again later.
  js.run("answerAll('nope');");
  EXPECT_EQ(js.run("sources.length + ' ' + ended()"), "0 refused");
  // The run answers: the page says so, the hub asks once more after its pause and opens its stream.
  js.run(R"JS(
    prove = answer(200, { ok: true, value: right });
    timers.filter(function (t) { return !t.cleared; }).pop().fn();
  )JS");
  js.run("timers.filter(function (t) { return !t.cleared; }).pop().fn();");
  EXPECT_EQ(js.run("sources.length + ' ' + ended() + ' ' + sources[0].url.replace(/hub=[0-9a-f]{32}/, 'hub=H')"),
            "1 none /__kivo/events?hub=H&token=tok");
}

// Without the shared worker the page's own stream is handled alike: one that never opened is
// opened again, after a pause, only once the run proved itself, and the page's first listen
// resolves when it opens; one that broke makes the page over at once.
TEST(HeadlessRunWatch, APagesOwnStreamIsOpenedAgainOnlyOnceTheRunProvedItself) {
  JsContext js;
  start_page(js);
  js.run(R"JS(
    prove = answer(200, { ok: true, value: right });
    var listening = 'no';
    window.__KIVO_INTERNALS__.listen('kivo://a', function () {}).then(function () { listening = 'yes'; });
    workers[0].onerror({});
  )JS");
  ASSERT_EQ(js.run("String(sources.length)"), "1");
  js.run("sources[0].onerror();");
  EXPECT_EQ(js.run("sources[0].closed + ' ' + ended() + ' ' + paths(0)"), "true none /__kivo/prove");
  js.run("var again = timers.filter(function (t) { return !t.cleared; }).pop(); again.fn();");
  EXPECT_EQ(js.run("again.ms + ' ' + sources.length + ' ' + listening"), "1000 2 no");
  js.run("sources[1].onopen();");
  EXPECT_EQ(js.run("listening + ' ' + ended()"), "yes none");
  js.run("prove = function () { return new Promise(function () {}); }; sources[1].onerror();");
  EXPECT_EQ(js.run("sources[1].closed + ' ' + ended() + ' ' + sources.length"), "true unreachable 2");
}

// The page hands over every record it is given (another tab may have changed what the program
// keeps since this page loaded) and hears whether the program keeps it: only then may the record
// leave the origin's database (customArt.js). One replaced before it went, or refused, is not kept.
TEST(HeadlessKeptArt, ThePageHearsWhetherTheProgramKeepsEachRecord) {
  JsContext js;
  js.run(kFakes);
  js.run(sealed_body_opener(""));
  js.run(R"JS(
    var posted = [], status = 200, heard = [];
    window.addEventListener = function () {};
    var document = { addEventListener: function () {} };
    window.fetch = function (path, init) {
      posted.push(JSON.parse(opened(init.body)));
      var s = status;
      return Promise.resolve({ status: s, json: function () { return Promise.resolve(s === 200 ? { ok: true } : { ok: false, error: 'no' }); } });
    };
    function keepArt(record) { window.__KIVO_INTERNALS__.keepCustomArt(record).then(function (kept) { heard.push(kept); }); }
    function sent() { return posted.map(function (p) { return p.customArt === undefined ? 'size ' + p.customArtTooLarge : p.customArt; }).join(' '); }
  )JS");
  const Value kept = sim::bootstrap_kept_state(sim::PageStorageState{}, sim::PageStorageTimes{});
  js.run(script_body(sim::bootstrap_script("tok", "pet", {}, &kept)));
  js.run("keepArt({ mode: 'a' }); keepArt({ mode: 'a' });");
  EXPECT_EQ(js.run("JSON.stringify(heard) + ' ' + sent()"), R"([false,true] {"mode":"a"})");
  js.run("status = 413; posted = []; keepArt({ mode: 'b' });");
  EXPECT_EQ(js.run("JSON.stringify(heard) + ' ' + sent()"), R"([false,true,false] {"mode":"b"})");
  js.run("status = 200; posted = []; keepArt(null); keepArt({ mode: 'x'.repeat(3 << 20) });");
  EXPECT_EQ(js.run("JSON.stringify(heard) + ' ' + sent()"), "[false,true,false,false,false] size 9437217");
}

// A goodbye too large for the keepalive allowance goes in pieces from spare documents, and the
// host puts them together: the pieces must hold the whole body wherever an emoji's two halves
// fall against a piece's edge (here the first half ends the first piece of 20 000 characters).
TEST(HeadlessPageStorage, AGoodbyeInPiecesHoldsTheWholeBodyWhereverASurrogatePairFalls) {
  for (int length : {39998, 39999, 40000, 40001, 59999}) {
    JsContext js;
    js.run(kFakes);
    js.run(sealed_body_opener(""));
    js.run(R"JS(
      var handlers = {}, sent = [];
      window.addEventListener = function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); };
      // Nothing answers: the first batch stays on its way and the rest waits behind it.
      window.fetch = function (path, init) { sent.push(JSON.parse(opened(init.body))); return new Promise(function () {}); };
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
      Storage.prototype.key = function (i) { var keys = Object.keys(this.items); return i < keys.length ? keys[i] : null; };
      Object.defineProperty(Storage.prototype, 'length', { configurable: true, get: function () { return Object.keys(this.items).length; } });
      window.localStorage = new Storage();
    )JS");
    const Value kept = sim::bootstrap_kept_state(sim::PageStorageState{}, sim::PageStorageTimes{});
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
