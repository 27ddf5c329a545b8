#include "platform/linux/key_order_script.hpp"

#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::string_view kScript = R"JS(
  var markerSeen = 0, heldBatches = [], keysTaken = 0, quietTicks = 0, patience = 0;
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
      quietTicks = 0;
      // Keys still coming mean the marker is behind them; none for a while, that it was lost.
      // Ticks, not the clock: a page that was stopped or starved counts only the time it ran.
      patience = setInterval(function () {
        if (++quietTicks >= __PATIENCE__) handOver(true);
      }, 1000);
    }
  }
  function markerId(event) {
    var key = event.key;
    if (event.type !== 'keydown' || typeof key !== 'string' || key.length !== 2) return 0;
    var id = key.codePointAt(0) - __BASE__;
    return id >= 1 && id <= __IDS__ ? id : 0;
  }
  function onKey(event) {
    quietTicks = 0;
    var id = markerId(event);
    // The user's keys only: markers the page takes and cannot answer are no progress.
    if (!id) {
      keysTaken++;
      return;
    }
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
  // The program asks while a marker waits: keys still being taken mean it is behind them.
  Object.defineProperty(window, __KEYS_TAKEN__, {
    value: function () { return keysTaken; },
    enumerable: false, writable: false, configurable: false
  });
)JS";

std::string quoted_name() {
  std::string quoted;
  json::append_quoted(quoted, kKeysTakenFunction);
  return quoted;
}

}  // namespace

std::string keys_taken_question() {
  return "(function () { var count = window[" + quoted_name() + "]; return typeof count === 'function' ? count() : null; })()";
}

unsigned next_marker(unsigned id) { return id % kMarkerIds + 1; }

bool marker_reached(unsigned seen, unsigned awaited) {
  return (seen + kMarkerIds - awaited) % kMarkerIds < kMarkerIds / 2;
}

std::string key_order_script() {
  std::string js(kScript);
  support::replace_all(js, "__IDS__", std::to_string(kMarkerIds));
  support::replace_all(js, "__BASE__", std::to_string(kMarkerBase));
  support::replace_all(js, "__PATIENCE__", std::to_string(kMarkerPatienceTicks));
  support::replace_all(js, "__KEYS_TAKEN__", quoted_name());
  return js;
}

}  // namespace kivo::platform::linux_desktop
