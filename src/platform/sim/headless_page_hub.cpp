#include "platform/sim/headless_page_hub.hpp"

#include "platform/sim/headless_events_hub.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {

constexpr std::string_view kScript = R"JS(
  var hubLink = null;
  var eventsRefusal = null;
  var refusedPause = 0;
  var refusedTimer = null;
  // The host refused this page's report (a full hub, say) or took it (null): said in the console
  // and by the event "kivo:events", so the page can say it gets no events. A refused page asks
  // again after a pause (1 s doubling up to 30 s): a place may have been freed since.
  function eventsRefused(reason) {
    var now = reason == null ? null : String(reason);
    if (now === null) refusedPause = 0;
    else if (!refusedTimer) {
      refusedPause = Math.min(refusedPause ? refusedPause * 2 : 1000, 30000);
      refusedTimer = setTimeout(function () { refusedTimer = null; report(); }, refusedPause);
    }
    if (now === eventsRefusal) return;
    eventsRefusal = now;
    if (now !== null) { try { console.error('KivoTovli: this page gets no events: ' + now); } catch (e) {} }
    try { window.dispatchEvent(new Event('kivo:events')); } catch (e) {}
  }
  function eventsTrouble() { return eventsRefusal; }
  // After each report: the hub knows the page is there, and up to which report.
  function hubAlive(seq) {
    if (hubLink) hubLink({ type: 'alive', document: documentId, seq: seq });
  }
  // `post` hands a message to the hub; the answer is `heard(message)`.
  function followHub(post, resolve) {
    hubLink = post;
    function join() { post({ type: 'join', token: token, document: documentId }); }
    join();
    // The page goes away (or into the back-forward cache): the hub stops carrying its events.
    window.addEventListener('pagehide', function () {
      post({ type: 'leave', document: documentId });
      if (hub === null) return;
      reportSeq += 1;
      try {
        fetch('/__kivo/listen', {
          method: 'POST', keepalive: true,
          headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
          body: JSON.stringify({ document: documentId, seq: reportSeq, events: [], hub: hub, window: label })
        }).catch(function () {});
      } catch (e) {}
    });
    window.addEventListener('pageshow', function (e) { if (e.persisted) join(); });
    return { join: join, heard: function (msg) {
      if (!msg) return;
      if (msg.type === 'event' && typeof msg.event === 'string') {
        deliverEvent(msg.event, msg.payload);
      } else if (msg.type === 'ping') {
        post({ type: 'alive', document: documentId, seq: reportSeq });
      } else if (msg.type === 'attached' && typeof msg.hub === 'string') {
        var again = hub !== null;
        hub = msg.hub;
        if (again) report(); else resolve();
      }
    } };
  }
  // No shared workers: the page that holds the lock runs the hub; the others reach it over the
  // channel ({hub: message} to it, {to: document, message} from it).
  function attachRelay() {
    return new Promise(function (resolve, reject) {
      if (typeof BroadcastChannel !== 'function' || !navigator.locks || typeof navigator.locks.request !== 'function') return reject();
      var channel;
      try { channel = new BroadcastChannel('kivo-events-hub'); } catch (e) { return reject(e); }
      var running = null;
      function toRunning(msg) {
        if (msg.type === 'join') running.join(msg.document, msg.token);
        else if (msg.type === 'alive') running.alive(msg.document, msg.seq);
        else if (msg.type === 'leave') running.leave(msg.document);
      }
      var page = followHub(function (msg) {
        if (running) toRunning(msg); else channel.postMessage({ hub: msg });
      }, resolve);
      channel.onmessage = function (message) {
        var data = message.data || {};
        if (data.hub && typeof data.hub.document === 'string') { if (running) toRunning(data.hub); }
        else if (data.to === documentId) page.heard(data.message);
        else if (data.newHub && data.newHub !== hub) page.join();
      };
      navigator.locks.request('kivo-events-hub', function () {
        running = eventsHub(function (document, message) {
          if (document === documentId) page.heard(message);
          else channel.postMessage({ to: document, message: message });
        });
        page.join();
        // Every page joins the new hub; one that missed the word (or its hub) hears it again.
        channel.postMessage({ newHub: true });
        setInterval(function () { if (hub !== null) channel.postMessage({ newHub: hub }); }, __PING_MS__);
        return new Promise(function () {});  // held while the page lives
      }).catch(function () {});
    });
  }
)JS";

}  // namespace

std::string page_hub_script() {
  std::string js(kScript);
  support::replace_all(js, "__PING_MS__", std::to_string(std::chrono::milliseconds(kHubPingEvery).count()));
  return std::string(events_hub_script()) + js;
}

}  // namespace kivo::platform::sim
