#include "platform/sim/headless_events_hub.hpp"

#include <string>

#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {

// The stream is opened with the first page that joins. The browser reconnects it by itself; a
// stream the host ended for good (an answer that is not a stream) is opened again after a pause
// that doubles up to 30 s. Each time it opens, the host's side starts with no pages, so every page
// reports again.
constexpr std::string_view kScript = R"JS(function eventsHub(tell) {
  var hub = (function () {
    var bytes = new Uint8Array(16);
    self.crypto.getRandomValues(bytes);
    return Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
  })();
  var pages = Object.create(null);  // document -> {missed, seq}
  var token = null;
  var source = null;
  var open = false;
  var pause = 0;
  var pinging = null;
  function attached(document) { tell(document, { type: 'attached', hub: hub }); }
  function connect() {
    source = new EventSource('/__kivo/events?hub=' + hub + '&token=' + encodeURIComponent(token));
    source.onopen = function () {
      open = true;
      pause = 0;
      for (var document in pages) attached(document);
    };
    source.onerror = function () {
      open = false;
      if (source.readyState !== 2) return;
      source = null;
      pause = Math.min(pause ? pause * 2 : 1000, 30000);
      setTimeout(function () { if (!source) connect(); }, pause);
    };
    source.onmessage = function (message) {
      var msg;
      try { msg = JSON.parse(message.data); } catch (e) { return; }
      if (!msg || typeof msg.event !== 'string' || !Array.isArray(msg.to)) return;
      msg.to.forEach(function (document) {
        if (pages[document]) tell(document, { type: 'event', event: msg.event, payload: msg.payload });
      });
    };
  }
  // Pages that missed their pings are dropped here and on the host.
  function ping() {
    var gone = [];
    for (var document in pages) {
      var page = pages[document];
      if (page.missed >= __MISSES__) {
        delete pages[document];
        gone.push({ document: document, seq: page.seq });
      } else {
        page.missed += 1;
        tell(document, { type: 'ping' });
      }
    }
    if (gone.length === 0 || !open) return;
    try {
      fetch('/__kivo/listen', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
        body: JSON.stringify({ hub: hub, gone: gone })
      }).catch(function () {});
    } catch (e) {}
  }
  function join(document, pageToken) {
    var known = pages[document];
    pages[document] = { missed: 0, seq: known ? known.seq : 0 };
    if (token === null) token = pageToken;
    if (!pinging) pinging = setInterval(ping, __PING_MS__);
    if (!source) connect();
    else if (open) attached(document);
  }
  return {
    join: join,
    alive: function (document, seq) {
      var page = pages[document];
      if (!page && token === null) return;
      if (!page) { join(document, token); page = pages[document]; }
      page.missed = 0;
      if (typeof seq === 'number' && seq > page.seq) page.seq = seq;
    },
    leave: function (document) { delete pages[document]; }
  };
}
)JS";

}  // namespace

std::string_view events_hub_script() {
  static const std::string script = [] {
    std::string js(kScript);
    support::replace_all(js, "__MISSES__", std::to_string(kHubPingsMissed));
    support::replace_all(js, "__PING_MS__", std::to_string(std::chrono::milliseconds(kHubPingEvery).count()));
    return js;
  }();
  return script;
}

}  // namespace kivo::platform::sim
