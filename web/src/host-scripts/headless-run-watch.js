// The run's stream ends only when the run stops (or the browser lost it): from then on the page is
// over (the notice says so at once), nothing with the token goes out, and the page asks the port
// for the HMAC of a fresh challenge, at once and then after a pause that doubles up to 30 s. Only
// the right answer lets the page send again; the stream is opened again only then, and the page
// asks once more when it is attached (the run might have stopped in between). A page also asks
// once its first stream is attached: the run might have stopped between serving the page and then.
// The hash is computed here, not by the browser's crypto, which plain-HTTP origins may lack.
//
// A fragment of headless-bootstrap.js (its __RUN_WATCH__), in the bootstrap's function.
/* global __RUN_KEY__, __RUN_LABEL__ -- the run's proof key and the label its proofs start with */
/* global dropStream -- headless-bootstrap.js */
/* global hexOf, randomHex, nextPause -- headless-events-hub.js */
/* global trouble, told -- headless-keeping.js */
/* exported runOver, runOverText, onRunProven, onRunOver, runLost, checkRun */
var runKey = __RUN_KEY__;
var runProofLabel = __RUN_LABEL__;
var runOverText = "The KivoTovli run that opened this tab is over or does not answer as itself: nothing was sent.";
var runState = { over: null, asking: false, timer: null, pause: 0, proven: [], ended: [], losses: 0 };
function runOver() { return runState.over !== null; }
function onRunProven(fn) { runState.proven.push(fn); }
function onRunOver(fn) { runState.ended.push(fn); }
// The key, the label and the challenge are ASCII.
function ascii(text) {
  var out = [];
  for (var i = 0; i < text.length; i++) out.push(text.charCodeAt(i) & 255);
  return out;
}
var sha256Constants = null;
function sha256(bytes) {
  if (!sha256Constants) {
    var primes = [];
    for (var p = 2; primes.length < 64; p++) {
      var prime = true;
      for (var q = 0; q < primes.length && primes[q] * primes[q] <= p; q++) if (p % primes[q] === 0) prime = false;
      if (prime) primes.push(p);
    }
    var frac = function (x) { return (x - Math.floor(x)) * 4294967296 | 0; };
    sha256Constants = {
      k: primes.map(function (n) { return frac(Math.cbrt(n)); }),
      h: primes.slice(0, 8).map(function (n) { return frac(Math.sqrt(n)); })
    };
  }
  var k = sha256Constants.k, h = sha256Constants.h.slice();
  var length = bytes.length, blocks = Math.ceil((length + 9) / 64) * 64;
  var m = new Uint8Array(blocks);
  m.set(bytes);
  m[length] = 0x80;
  var bits = length * 8;
  for (var b = 0; b < 8; b++) { m[blocks - 1 - b] = bits % 256; bits = Math.floor(bits / 256); }
  var w = new Array(64);
  for (var at = 0; at < blocks; at += 64) {
    for (var i = 0; i < 16; i++) w[i] = m[at + 4 * i] << 24 | m[at + 4 * i + 1] << 16 | m[at + 4 * i + 2] << 8 | m[at + 4 * i + 3];
    for (i = 16; i < 64; i++) {
      var x = w[i - 15], y = w[i - 2];
      w[i] = w[i - 16] + ((x >>> 7 | x << 25) ^ (x >>> 18 | x << 14) ^ x >>> 3) + w[i - 7] +
             ((y >>> 17 | y << 15) ^ (y >>> 19 | y << 13) ^ y >>> 10) | 0;
    }
    var a = h[0], c1 = h[1], c2 = h[2], d = h[3], e = h[4], f = h[5], g = h[6], z = h[7];
    for (i = 0; i < 64; i++) {
      var t1 = z + ((e >>> 6 | e << 26) ^ (e >>> 11 | e << 21) ^ (e >>> 25 | e << 7)) + (e & f ^ ~e & g) + k[i] + w[i] | 0;
      var t2 = ((a >>> 2 | a << 30) ^ (a >>> 13 | a << 19) ^ (a >>> 22 | a << 10)) + (a & c1 ^ a & c2 ^ c1 & c2) | 0;
      z = g; g = f; f = e; e = d + t1 | 0; d = c2; c2 = c1; c1 = a; a = t1 + t2 | 0;
    }
    var now = [a, c1, c2, d, e, f, g, z];
    for (i = 0; i < 8; i++) h[i] = h[i] + now[i] | 0;
  }
  var out = [];
  for (i = 0; i < 32; i++) out.push(h[i >> 2] >>> (24 - 8 * (i & 3)) & 255);
  return out;
}
function runProof(challenge) {
  var key = ascii(runKey);
  if (key.length > 64) key = sha256(key);
  var inner = [], outer = [];
  for (var i = 0; i < 64; i++) { inner.push((key[i] || 0) ^ 0x36); outer.push((key[i] || 0) ^ 0x5c); }
  var mac = sha256(outer.concat(sha256(inner.concat(ascii(runProofLabel + challenge)))));
  return hexOf(mac);
}
// Why the run does not answer as itself: "unreachable" while nothing answers (it may yet: a tunnel
// cut for a while), "refused" once it is known to be over (a later run refuses the page, or another
// program answers), which no silence later undoes.
function setRunOver(why) {
  var was = runState.over;
  runState.over = was === 'refused' ? was : why;
  trouble.over = runState.over;
  told();
  if (was === null) runState.ended.forEach(function (fn) { fn(); });
}
// The stream broke: the run is taken as over until it proves itself again, as not answering until
// the question below is answered.
function runLost() {
  runState.losses += 1;
  if (!runOver()) setRunOver('unreachable');
  checkRun();
}
function checkRun() {
  if (runState.asking || !runKey) return;
  if (runState.timer) { clearTimeout(runState.timer); runState.timer = null; }
  runState.asking = true;
  var losses = runState.losses;
  var challenge = randomHex(16);
  var asked;
  try {
    asked = fetch('/__kivo/prove', {
      method: 'POST',
      credentials: 'omit',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ challenge: challenge })
    });
  } catch (e) { asked = Promise.reject(e); }
  asked.then(function (response) {
    if (response.status !== 200) return { why: 'refused' };
    return response.json().then(function (answer) {
      return answer && answer.ok === true && answer.value === runProof(challenge) ? { why: null } : { why: 'refused', other: true };
    }, function () { return { why: 'refused', other: true }; });
  }, function () { return { why: 'unreachable' }; }).then(function (outcome) {
    runState.asking = false;
    // The stream broke while the question was on its way: its answer may predate the end.
    if (losses !== runState.losses) return checkRun();
    if (outcome.why === null) {
      runState.pause = 0;
      runState.over = null;
      trouble.over = null;
      told();
      runState.proven.forEach(function (fn) { fn(); });
      return;
    }
    // Whoever answered is not the run: its stream (if it holds one) carries nothing more.
    if (outcome.other) dropStream();
    setRunOver(outcome.why);
    runState.pause = nextPause(runState.pause);
    runState.timer = setTimeout(function () { runState.timer = null; checkRun(); }, runState.pause);
  });
}
