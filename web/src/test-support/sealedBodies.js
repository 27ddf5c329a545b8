// The host's opener of a sealed body, as its format says (headless_page_seal.hpp), for tests that
// read what a page or the events hub sent: the text, or null when the tag does not hold.
import { createHmac } from 'node:crypto';

const hmac = (key, ...parts) => parts.reduce((mac, part) => mac.update(part), createHmac('sha256', key)).digest();

export function openSealed(runKey, route, sealed) {
  const encrypt = hmac(runKey, 'kivo-run-seal:encrypt');
  const mac = hmac(runKey, 'kivo-run-seal:mac');
  const body = Buffer.from(sealed);
  const signed = body.subarray(0, body.length - 32);
  if (!hmac(mac, route, Buffer.alloc(1), signed).equals(body.subarray(signed.length))) return null;
  const text = Buffer.from(signed.subarray(16));
  for (let at = 0; at < text.length; at += 32) {
    const counter = Buffer.alloc(4);
    counter.writeUInt32BE(at / 32);
    const pad = hmac(encrypt, signed.subarray(0, 16), counter);
    for (let i = 0; i < 32 && at + i < text.length; i += 1) text[at + i] ^= pad[i];
  }
  return text.toString('utf8');
}

/** The run's answer to a challenge (HMAC-SHA-256 keyed by the key's text over label and challenge). */
export const runProofOf = (runKey, label, challenge) => createHmac('sha256', Buffer.from(runKey, 'latin1'))
  .update(Buffer.from(label + challenge, 'latin1')).digest('hex');
