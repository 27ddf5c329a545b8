// A custom art record of a given size holding a real image (noise, so that it does not compress):
// for the tests and benchmarks of large kept art.
import { randomBytes } from 'node:crypto';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** A PNG of noise, `width` wide, of about `bytes` bytes. */
export function noisePng(bytes, width = 1024) {
  const row = width * 4 + 1;
  const height = Math.max(1, Math.floor(bytes / row));
  const raw = randomBytes(row * height);
  for (let y = 0; y < height; y += 1) raw[y * row] = 0;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A single-portrait record whose JSON text is at most `textBytes` long. */
export function largeArtRecord(textBytes, updatedAt) {
  const png = noisePng(Math.floor(((textBytes - 256) * 3) / 4) - 2048);
  return { mode: 'single_portrait', frameCount: 1, dataUrls: { idle: `data:image/png;base64,${png.toString('base64')}` }, updatedAt };
}

/** Keeps `record` in `dirs` (of own-host.mjs) as an earlier run of the program would have. */
export function keepArtAsAnEarlierRun(dirs, record) {
  mkdirSync(dirs.appConfig, { recursive: true, mode: 0o700 });
  chmodSync(dirs.appConfig, 0o700);
  writeFileSync(join(dirs.appConfig, 'page-storage-art.json'), JSON.stringify(record), { mode: 0o600 });
}
