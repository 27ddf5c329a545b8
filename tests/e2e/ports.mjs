// Loopback ports for the tests' programs. They come from below the kernel's range for outgoing
// connections and for programs that ask for any port: a port from that range, free when a test
// picks it, can be taken by any other connection or program before the test listens on it again
// (a program stopped and started on the same port, a bridge port each host of a file takes in turn).
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { pathToFileURL } from 'node:url';

const LOWEST = 10000;

function sharedRangeStart() {
  try {
    const low = Number(readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]);
    if (low > LOWEST) return low;
  } catch {
    // not Linux: the usual start of the range
  }
  return 32768;
}

/** Whether `port` can be listened on at `address` now (an address the machine lacks counts as free). */
function canListen(port, address) {
  const probe = createServer();
  return new Promise((done) => {
    probe.once('error', (error) => done(error.code === 'EADDRNOTAVAIL' || error.code === 'EAFNOSUPPORT'));
    probe.listen({ port, host: address, ipv6Only: address === '::1' }, () => probe.close(() => done(true)));
  });
}

/** `count` distinct loopback ports no one listens on now, on 127.0.0.1 and [::1] (a program takes both). */
export async function freePorts(count) {
  const span = sharedRangeStart() - LOWEST;
  const ports = new Set();
  for (let attempt = 0; ports.size < count && attempt < 200 * count; attempt++) {
    const port = LOWEST + Math.floor(Math.random() * span);
    if (!ports.has(port) && await canListen(port, '127.0.0.1') && await canListen(port, '::1')) ports.add(port);
  }
  if (ports.size < count) throw new Error(`no ${count} free loopback ports from ${LOWEST} up`);
  return [...ports];
}

/** One loopback port no one listens on now. */
export async function freePort() {
  return (await freePorts(1))[0];
}

// `node ports.mjs <count>` prints that many, space-separated.
if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  console.log((await freePorts(Number(process.argv[2] ?? 1))).join(' '));
}
