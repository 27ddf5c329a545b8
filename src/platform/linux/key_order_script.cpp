#include "platform/linux/key_order_script.hpp"

#include "support/text.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::string_view kScript = R"JS(
  var markerSeen = 0, heldBatches = [], lastKeyAt = 0, patience = 0;
  function markerReached(seen, awaited) {
    return (seen - awaited + __IDS__) % __IDS__ < __IDS__ / 2;
  }
  function handOver(all) {
    while (heldBatches.length) {
      var first = heldBatches[0], after = markerOf(first);
      if (!all && after && !markerReached(markerSeen, after)) break;
      heldBatches.shift();
      first.deliver(after ? first.slice(1) : first);
    }
    if (!heldBatches.length && patience) {
      clearInterval(patience);
      patience = 0;
    }
  }
  // A batch's first entry {afterKeys: id} names the marker it waits for.
  function markerOf(batch) {
    var first = batch[0];
    return first && typeof first === 'object' && !Array.isArray(first) && typeof first.afterKeys === 'number'
      ? first.afterKeys : 0;
  }
  function orderedDispatch(batch, deliver) {
    if (!markerOf(batch) && !heldBatches.length) {
      deliver(batch);
      return;
    }
    batch.deliver = deliver;
    heldBatches.push(batch);
    handOver(false);
    if (heldBatches.length && !patience) {
      lastKeyAt = Date.now();
      // Keys still coming mean the marker is behind them; none for a while, that it was lost.
      patience = setInterval(function () {
        if (Date.now() - lastKeyAt > __PATIENCE__) handOver(true);
      }, 1000);
    }
  }
  function onKey(event) {
    lastKeyAt = Date.now();
    var key = event.key;
    if (event.type !== 'keydown' || typeof key !== 'string' || key.length !== 2) return;
    var id = key.codePointAt(0) - __BASE__;
    if (!(id >= 1 && id <= __IDS__)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    markerSeen = id;
    post({ kind: 'keys', marker: id }).catch(function () {});
    handOver(false);
  }
  // Capturing at the window, and first: the page's own listeners never see a marker.
  if (typeof window.addEventListener === 'function') {
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
  }
)JS";

}  // namespace

unsigned next_marker(unsigned id) { return id % kMarkerIds + 1; }

bool marker_reached(unsigned seen, unsigned awaited) {
  return (seen + kMarkerIds - awaited) % kMarkerIds < kMarkerIds / 2;
}

std::string key_order_script() {
  std::string js(kScript);
  support::replace_all(js, "__IDS__", std::to_string(kMarkerIds));
  support::replace_all(js, "__BASE__", std::to_string(kMarkerBase));
  support::replace_all(js, "__PATIENCE__", std::to_string(kMarkerPatienceMs));
  return js;
}

}  // namespace kivo::platform::linux_desktop
