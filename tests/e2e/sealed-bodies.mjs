// What a page sends with its token goes sealed under keys of its run (the bootstrap's run key; see
// src/platform/sim/headless_page_seal.hpp): tests that read or change a page's request open it with
// the same key, as the program does.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

export const SEALED_TYPE = 'application/x-kivo-sealed';

const hmac = (key, ...parts) => {
  const mac = createHmac('sha256', key);
  for (const part of parts) mac.update(part);
  return mac.digest();
};

function keysOf(runKey) {
  return { encrypt: hmac(runKey, 'kivo-run-seal:encrypt'), mac: hmac(runKey, 'kivo-run-seal:mac') };
}

function xorKeystream(key, nonce, data) {
  const out = Buffer.from(data);
  for (let at = 0, block = 0; at < out.length; at += 32, block += 1) {
    const counter = Buffer.alloc(4);
    counter.writeUInt32BE(block);
    const pad = hmac(key, nonce, counter);
    for (let i = 0; i < 32 && at + i < out.length; i += 1) out[at + i] ^= pad[i];
  }
  return out;
}

/** The run key in a page's HTML (the bootstrap holds it; the page never sends it). */
export function runKeyIn(html) {
  const found = /var runKey = "([0-9a-f]{64})"/.exec(html);
  if (!found) throw new Error('no run key in the page');
  return found[1];
}

const pageKeys = new WeakMap();
/** The run key of a Playwright page of the program (read once from its document). */
export async function runKeyOfPage(page) {
  if (!pageKeys.has(page)) pageKeys.set(page, runKeyIn(await page.content()));
  return pageKeys.get(page);
}

/** `text` sealed for `route` as a page of the run of `runKey` seals it. */
export function seal(runKey, route, text) {
  const keys = keysOf(runKey);
  const nonce = randomBytes(16);
  const cipher = xorKeystream(keys.encrypt, nonce, Buffer.from(text, 'utf8'));
  return Buffer.concat([nonce, cipher, hmac(keys.mac, route, Buffer.alloc(1), nonce, cipher)]);
}

/** The text of a body sealed for `route` under `runKey`, or null when it does not open. */
export function open(runKey, route, body) {
  if (!body || body.length < 48) return null;
  const keys = keysOf(runKey);
  const signed = body.subarray(0, body.length - 32);
  if (!timingSafeEqual(hmac(keys.mac, route, Buffer.alloc(1), signed), body.subarray(signed.length))) return null;
  return xorKeystream(keys.encrypt, signed.subarray(0, 16), signed.subarray(16)).toString('utf8');
}

/** The text of a Playwright request a page of the run of `runKey` sent (opened when sealed). */
export function requestTextWith(runKey, request) {
  const body = request.postDataBuffer();
  if (!body) return '';
  if (!(request.headers()['content-type'] ?? '').startsWith(SEALED_TYPE)) return body.toString('utf8');
  const text = open(runKey, new URL(request.url()).pathname, body);
  if (text === null) throw new Error(`a page's ${request.url()} does not open under its run key`);
  return text;
}

/** The parsed JSON of a request a page of the run of `runKey` sent, or {} for none or another text. */
export function requestJsonWith(runKey, request) {
  try {
    return JSON.parse(requestTextWith(runKey, request) || '{}');
  } catch {
    return {};
  }
}

/** requestJsonWith for a request `page` sent. */
export async function requestJson(page, request) {
  return requestJsonWith(await runKeyOfPage(page), request);
}
