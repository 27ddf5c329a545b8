// SHA-256 and HMAC-SHA-256 of the page's own (plain-HTTP origins may lack the browser's crypto), the
// run's proof, and the seal of what the page sends with its token. A browser sends a request again on a new
// connection when the old one closed unanswered, so a call on its way as the run stops can reach
// whoever binds the port next: it gets bytes it cannot read, and a later run refuses them. The keys come from the run's proof key, which the page never sends, under labels
// other than the proof's (headless_page_seal.hpp has the format): nonce | text XOR keystream | tag.
//
// A fragment of headless-bootstrap.js (its __SEAL__), in the bootstrap's function, and of the events
// worker (whose run key is null until the first page joins it).
/* global __RUN_KEY__, __RUN_LABEL__ -- the run's proof key, and the label its proofs start with */
/* global hexOf, randomHex -- headless-events-hub.js */
/* exported runKey, runKeyed, sealedType, sealedExtra, sealBody, sealKeysOf, applyKeystream, hmac, asciiBytes, askRun */
var runKey = __RUN_KEY__;
var runProofLabel = __RUN_LABEL__;
var sealedType = 'application/x-kivo-sealed';
var sealedExtra = 48;  // the nonce and the tag: a sealed body is its text's UTF-8 and these
var sha256K = null, sha256IV = null;
function sha256Constants() {
  if (sha256K) return;
  var primes = [];
  for (var p = 2; primes.length < 64; p++) {
    var prime = true;
    for (var q = 0; q < primes.length && primes[q] * primes[q] <= p; q++) if (p % primes[q] === 0) prime = false;
    if (prime) primes.push(p);
  }
  var frac = function (x) { return (x - Math.floor(x)) * 4294967296 | 0; };
  sha256K = new Int32Array(primes.map(function (n) { return frac(Math.cbrt(n)); }));
  sha256IV = new Int32Array(primes.slice(0, 8).map(function (n) { return frac(Math.sqrt(n)); }));
}
var sha256W = new Int32Array(64);
// Compresses the block `w` (its first 16 words, big-endian; the rest is scratch) into `h`.
function sha256Block(h, w) {
  var k = sha256K, i, x, y;
  for (i = 16; i < 64; i++) {
    x = w[i - 15]; y = w[i - 2];
    w[i] = w[i - 16] + ((x >>> 7 | x << 25) ^ (x >>> 18 | x << 14) ^ x >>> 3) + w[i - 7] +
           ((y >>> 17 | y << 15) ^ (y >>> 19 | y << 13) ^ y >>> 10) | 0;
  }
  var a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], z = h[7], t1, t2;
  for (i = 0; i < 64; i++) {
    t1 = z + ((e >>> 6 | e << 26) ^ (e >>> 11 | e << 21) ^ (e >>> 25 | e << 7)) + (e & f ^ ~e & g) + k[i] + w[i] | 0;
    t2 = ((a >>> 2 | a << 30) ^ (a >>> 13 | a << 19) ^ (a >>> 22 | a << 10)) + (a & b ^ a & c ^ b & c) | 0;
    z = g; g = f; f = e; e = d + t1 | 0; d = c; c = b; b = a; a = t1 + t2 | 0;
  }
  h[0] = h[0] + a | 0; h[1] = h[1] + b | 0; h[2] = h[2] + c | 0; h[3] = h[3] + d | 0;
  h[4] = h[4] + e | 0; h[5] = h[5] + f | 0; h[6] = h[6] + g | 0; h[7] = h[7] + z | 0;
}
// A running hash from `state` (the IV, or an HMAC pad's state) that has taken `done` bytes.
function sha256Stream(state, done) {
  sha256Constants();
  var h = new Int32Array(state || sha256IV), fill = 0, total = done || 0, block = new Uint8Array(64);
  function compressBytes(bytes, at) {
    for (var i = 0; i < 16; i++, at += 4) sha256W[i] = bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    sha256Block(h, sha256W);
  }
  return {
    add: function (bytes) {
      var at = 0, n = bytes.length;
      total += n;
      if (fill) {
        while (fill < 64 && at < n) block[fill++] = bytes[at++];
        if (fill < 64) return this;
        compressBytes(block, 0);
        fill = 0;
      }
      for (; at + 64 <= n; at += 64) compressBytes(bytes, at);
      while (at < n) block[fill++] = bytes[at++];
      return this;
    },
    state: function () { return new Int32Array(h); },
    digest: function () {
      var bits = total * 8;
      var tail = new Uint8Array(fill + 9 <= 64 ? 64 - fill : 128 - fill);
      tail[0] = 0x80;
      for (var i = 0; i < 8; i++) { tail[tail.length - 1 - i] = bits % 256; bits = Math.floor(bits / 256); }
      this.add(tail);
      var out = new Uint8Array(32);
      for (i = 0; i < 32; i++) out[i] = h[i >> 2] >>> (24 - 8 * (i & 3)) & 255;
      return out;
    }
  };
}
function sha256(bytes) { return sha256Stream().add(bytes).digest(); }
// The key and the labels are ASCII.
function asciiBytes(text) {
  var out = new Uint8Array(text.length);
  for (var i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 255;
  return out;
}
// An HMAC-SHA-256 key as the states after its two pads, so that each use starts past them.
function hmacKey(key) {
  if (key.length > 64) key = sha256(key);
  var inner = new Uint8Array(64), outer = new Uint8Array(64);
  for (var i = 0; i < 64; i++) { inner[i] = (key[i] || 0) ^ 0x36; outer[i] = (key[i] || 0) ^ 0x5c; }
  return { inner: sha256Stream().add(inner).state(), outer: sha256Stream().add(outer).state() };
}
function hmac(key, parts) {
  var inner = sha256Stream(key.inner, 64);
  for (var i = 0; i < parts.length; i++) inner.add(parts[i]);
  return sha256Stream(key.outer, 64).add(inner.digest()).digest();
}
// HMAC-SHA-256 keyed by the run's proof key over `text` (ASCII): the run's proofs, its seal's keys
// and the name of its pages' worker all come from it.
function runKeyed(text) { return hmac(hmacKey(asciiBytes(runKey)), [asciiBytes(text)]); }
var sealKeys = null;
function sealKeysOf() {
  if (!sealKeys) {
    sealKeys = {
      encrypt: hmacKey(runKeyed('kivo-run-seal:encrypt')),
      mac: hmacKey(runKeyed('kivo-run-seal:mac'))
    };
  }
  return sealKeys;
}
// XORs bytes `from`..`to` of `data` with the keystream of the 16-byte nonce at `data`'s start:
// block i is HMAC(encrypt key, nonce | i), two compressions from the pads' states, in words.
function applyKeystream(key, data, from, to) {
  sha256Constants();
  var w = sha256W, h = new Int32Array(8), i, j, word;
  var nonce = new Int32Array(4);
  for (i = 0; i < 4; i++) nonce[i] = data[4 * i] << 24 | data[4 * i + 1] << 16 | data[4 * i + 2] << 8 | data[4 * i + 3];
  for (var at = from, counter = 0; at < to; at += 32, counter++) {
    h.set(key.inner);
    w.fill(0, 0, 16);
    w.set(nonce);
    w[4] = counter; w[5] = 0x80000000 | 0; w[15] = (64 + 20) * 8;
    sha256Block(h, w);
    for (i = 0; i < 8; i++) w[i] = h[i];
    w.fill(0, 8, 16);
    w[8] = 0x80000000 | 0; w[15] = (64 + 32) * 8;
    h.set(key.outer);
    sha256Block(h, w);
    for (i = 0; i < 8; i++) {
      word = h[i];
      for (j = 0; j < 4; j++) {
        var n = at + 4 * i + j;
        if (n < to) data[n] ^= word >>> (24 - 8 * j) & 255;
      }
    }
  }
}
// The UTF-8 of `text` into `out` from `at` (room for 3 bytes a code unit); answers where it ends.
// A lone surrogate becomes U+FFFD, as the browser's encoder makes it.
function utf8Into(text, out, at) {
  for (var i = 0; i < text.length; i++) {
    var c = text.charCodeAt(i);
    if (c < 0x80) { out[at++] = c; continue; }
    if (c < 0x800) { out[at++] = 0xc0 | c >> 6; out[at++] = 0x80 | c & 63; continue; }
    if (c >= 0xd800 && c <= 0xdfff) {
      var low = c < 0xdc00 && i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
      if (low < 0xdc00 || low > 0xdfff) c = 0xfffd;
      else {
        var point = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
        i += 1;
        out[at++] = 0xf0 | point >> 18; out[at++] = 0x80 | point >> 12 & 63; out[at++] = 0x80 | point >> 6 & 63; out[at++] = 0x80 | point & 63;
        continue;
      }
    }
    out[at++] = 0xe0 | c >> 12; out[at++] = 0x80 | c >> 6 & 63; out[at++] = 0x80 | c & 63;
  }
  return at;
}
// `text` sealed for the route `path` under a fresh nonce (or `givenNonce`).
function sealBody(path, text, givenNonce) {
  var room = new Uint8Array(3 * text.length + sealedExtra);
  var end = utf8Into(text, room, 16);
  var sealed = room.slice(0, end + 32);  // a buffer of its own: a request sends all of it
  if (givenNonce) sealed.set(givenNonce); else globalThis.crypto.getRandomValues(sealed.subarray(0, 16));
  var keys = sealKeysOf();
  applyKeystream(keys.encrypt, sealed, 16, end);
  sealed.set(hmac(keys.mac, [asciiBytes(path), new Uint8Array(1), sealed.subarray(0, end)]), end);
  return sealed;
}

// The run's answer to `challenge`: the key, the label and the challenge are ASCII.
function runProof(challenge) {
  return hexOf(runKeyed(runProofLabel + challenge));
}
// Asks the port for the proof of a fresh challenge, without the token or any cookie: `done` gets
// {why: null} for the run's own answer, {why: "refused", other} for a refusal (a later run) or
// another program's answer (other), {why: "unreachable"} when nothing answered.
function askRun(done) {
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
  }, function () { return { why: 'unreachable' }; }).then(done);
}
