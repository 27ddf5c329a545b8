// The typed keys' order: a batch of events may wait for a marker key the program typed behind
// the user's keys, so that the page sees the events after the keys typed before them. The page
// takes the markers out of its key events and tells the program each one it saw.
//
// A fragment of desktop-internals.js (its __KEY_ORDER__), in its function.
/* global __IDS__, __BASE__, __PATIENCE__, __KEYS_TAKEN__ -- the markers' ids, their first code point, the ticks before a lost one is given up, the name of the program's question */
/* global post -- desktop-internals.js */
/* exported orderedDispatch */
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
