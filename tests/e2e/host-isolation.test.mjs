// What another local server, a page of it in the same browser, or a flood of sockets can do
// against the headless host: nothing that reaches the program.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { closeServer, host, launchBrowser, loginLink, until, watchErrors } from './harness.mjs';

/** Another local server: records every request it gets and serves `pages[path]` as HTML. */
async function otherServer(pages = {}) {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push({ url: request.url, headers: request.headers });
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(pages[new URL(request.url, 'http://x').pathname] ?? '<!doctype html><title>other</title><p>other</p>');
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address();
  return { port, seen, close: () => closeServer(server) };
}

const pageHost = new URL(host.base).host;
const hostPort = new URL(host.base).port;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('another local server in the same browser', () => {
  it('gets nothing that lets it into the host, and never learns the pages\' host name', async () => {
    const other = await otherServer({
      '/probe': `<!doctype html><title>probe</title><img src="/img"><script>fetch('/fetch', { credentials: 'include' })</script>`,
    });
    try {
      const ours = await browser.newPage();
      await ours.goto(`${host.base}/optimizer.html`);
      assert.equal(typeof (await ours.evaluate(() => window.__KIVO_INTERNALS__.invoke('get_companion_enabled'))), 'boolean');
      // Our page cannot reach another origin, so no Origin or Referer tells it our name.
      const reached = await ours.evaluate(async (url) => {
        try {
          await fetch(url, { mode: 'no-cors' });
          return true;
        } catch {
          return false;
        }
      }, `http://127.0.0.1:${other.port}/from-our-page`);
      assert.equal(reached, false);

      const tab = await browser.newPage();
      for (const name of ['127.0.0.1', 'localhost']) {
        await tab.goto(`http://${name}:${other.port}/probe`);
        await tab.waitForFunction(() => performance.getEntriesByType('resource').length >= 2);
      }
      assert.ok(other.seen.length >= 6, JSON.stringify(other.seen.map((r) => r.url)));
      for (const { url, headers } of other.seen) {
        assert.equal(headers.cookie, undefined, `${url} carried ${headers.cookie}`);
        const told = JSON.stringify(headers);
        assert.ok(!told.includes(pageHost.split('.')[0]), `${url} was told the host name: ${told}`);
        assert.ok(!url.includes('from-our-page'), 'our page reached another origin');
      }
      // And the browser's cookie for the host is bound to the host's own name.
      const cookies = await browser.cookies();
      const session = cookies.find((c) => c.name === `kivo_session_${hostPort}`);
      assert.ok(session, JSON.stringify(cookies));
      assert.equal(session.domain, new URL(host.base).hostname);
    } finally {
      await other.close();
    }
  });

  it('cannot frame the signed-in pages, which still run under their policy', async () => {
    const framing = await otherServer({
      '/frame': `<!doctype html><title>frame</title><iframe id="f" src="${host.base}/optimizer.html" width="400" height="400"></iframe>`,
    });
    try {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${framing.port}/frame`);
      await page.waitForFunction(() => document.readyState === 'complete');
      const child = page.frames().find((f) => f !== page.mainFrame());
      assert.ok(child);
      const internals = await child.evaluate(() => typeof window.__KIVO_INTERNALS__).catch(() => 'unreachable');
      assert.notEqual(internals, 'object', `the framed page runs at ${child.url()}`);

      for (const path of ['/pet.html', '/optimizer.html', '/index.html']) {
        const tab = await browser.newPage();
        const errors = watchErrors(tab);
        const response = await tab.goto(`${host.base}${path}`);
        assert.equal(response.headers()['x-frame-options'], 'DENY');
        assert.match(response.headers()['content-security-policy'], /frame-ancestors 'none'/);
        await tab.waitForSelector('#root > *');
        assert.equal(typeof (await tab.evaluate(() => window.__KIVO_INTERNALS__.invoke('get_companion_enabled'))), 'boolean');
        assert.deepEqual(errors, [], path);
        await tab.close();
      }
    } finally {
      await framing.close();
    }
  });
});

describe('signing in', () => {
  it('goes on only to a path of this host', async () => {
    const cases = [
      ['/optimizer.html', '/optimizer.html'],
      ['/%09/example.invalid/x', '/pet.html'],
      ['/%0A/example.invalid/x', '/pet.html'],
      ['/%5Cexample.invalid/x', '/pet.html'],
      ['//example.invalid/x', '/pet.html'],
      ['%09//example.invalid/x', '/pet.html'],
      ['http://example.invalid/x', '/pet.html'],
    ];
    const tab = await browser.newPage();
    for (const [next, landing] of cases) {
      await tab.goto('about:blank');
      const link = await loginLink();
      await tab.goto(`${host.base}${link}&next=${next}`).catch(() => {});
      const at = new URL(tab.url());
      assert.equal(`${at.protocol}//${at.host}`, host.base, `next=${next} went to ${tab.url()}`);
      assert.equal(at.pathname, landing, next);
    }
  });
});

describe('a flood of connections', () => {
  it('leaves a signed-in page\'s invoke answering while 3,000 silent or dribbling sockets are held', async () => {
    const page = await browser.newPage();
    const sockets = [];
    try {
      // Silent ones first, then ones that dribble a request, so that the oldest never say a thing.
      const open = (count, dribble) => Promise.all(Array.from({ length: count }, () => new Promise((resolve) => {
        const socket = connect({ host: '127.0.0.1', port: Number(hostPort) });
        socket.on('error', () => {});
        socket.on('connect', () => {
          if (dribble) socket.write(`POST /__kivo/invoke HTTP/1.1\r\nHost: ${pageHost}\r\n`);
          resolve();
        });
        socket.on('close', resolve);
        sockets.push({ socket, dribble });
      })));
      await open(1500, false);
      await open(1500, true);
      for (const { socket, dribble } of sockets) if (dribble && !socket.destroyed) socket.write('X-Dribble: 1\r\n');
      // The page opens its connections while the flood is held.
      await page.goto(`${host.base}/optimizer.html`, { timeout: 20_000 });
      await page.waitForSelector('#root > *', { timeout: 20_000 });
      const answer = await page.evaluate(() => Promise.race([
        window.__KIVO_INTERNALS__.invoke('get_companion_enabled').then((value) => ({ value })),
        new Promise((resolve) => setTimeout(() => resolve({ timedOut: true }), 10_000)),
      ]));
      assert.equal(typeof answer.value, 'boolean', JSON.stringify(answer));
    } finally {
      for (const { socket } of sockets) socket.destroy();
    }
  });
});

describe('a churn of refused requests', () => {
  it('leaves a signed-in page reloading and invoking while thousands of refused requests a second arrive', async (t) => {
    const page = await browser.newPage();
    let running = true;
    let made = 0;
    const open = new Set();
    // Each connection sends a request with a foreign Host and never reads its refusal; the oldest
    // are let go so the number held stays bounded. Paced at 5,000 a second.
    const churn = (async () => {
      const started = Date.now();
      while (running) {
        const due = Math.floor(((Date.now() - started) / 1000) * 5000);
        for (; made < due && open.size < 6000; made += 1) {
          const socket = connect({ host: '127.0.0.1', port: Number(hostPort) });
          socket.pause();
          socket.on('error', () => {});
          socket.on('close', () => open.delete(socket));
          socket.write(`GET /pet.html HTTP/1.1\r\nHost: evil.example:${hostPort}\r\n\r\n`);
          open.add(socket);
          setTimeout(() => socket.destroy(), 1000);
        }
        await new Promise((tick) => setImmediate(tick));
      }
      return made / ((Date.now() - started) / 1000);
    })();
    const failures = [];
    try {
      await until(() => made >= 2000, 'the churn to get going');
      for (let round = 0; round < 12; round += 1) {
        try {
          await page.goto(`${host.base}/optimizer.html`, { timeout: 15_000 });
          await page.waitForSelector('#root > *', { timeout: 15_000 });
          const answer = await page.evaluate(() => Promise.race([
            window.__KIVO_INTERNALS__.invoke('get_companion_enabled').then((value) => ({ value })),
            new Promise((resolve) => setTimeout(() => resolve({ timedOut: true }), 10_000)),
          ]));
          if (typeof answer.value !== 'boolean') failures.push(`round ${round}: ${JSON.stringify(answer)}`);
        } catch (error) {
          failures.push(`round ${round}: ${error.message.split('\n')[0]}`);
        }
      }
    } finally {
      running = false;
      const rate = await churn;
      t.diagnostic(`${made} refused connections, ${Math.round(rate)} a second`);
      for (const socket of open) socket.destroy();
    }
    assert.deepEqual(failures, []);
  });
});
