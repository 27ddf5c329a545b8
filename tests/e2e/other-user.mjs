// Another local user for the end-to-end tests: programs it runs (through `setpriv`, so root only)
// that listen on the pages' port while the program is stopped, and that collect what reaches it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { within } from './harness.mjs';

export const OTHER_UID = 4343;
export const canActAsAnotherUser = () => process.getuid?.() === 0;
/** The `skip` of a test that needs another user. */
export const needsAnotherUser = () => !canActAsAnotherUser() && 'acting as another user needs root';

/**
 * Runs `source` (Node) as the other user; resolves with the child and the first line it prints
 * ("ready <port>"), with `found()`: the first "found <json>" line it prints, parsed. Both waits are
 * bounded and name `what` (the program); a program that runs out is stopped.
 */
function runAsOtherUser(source, args, uid = OTHER_UID, what = "the other user's program") {
  const child = spawn('setpriv', [
    `--reuid=${uid}`, `--regid=${uid}`, '--clear-groups', process.execPath, '-e', source, ...args,
  ], { cwd: '/', env: { PATH: process.env.PATH }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((done) => child.once('exit', done));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await within(exited, `${what} to end on SIGTERM`).catch((error) => {
      child.kill('SIGKILL');
      throw error;
    });
  };
  const giveUp = (error) => {
    child.kill('SIGKILL');
    throw error;
  };
  let out = '';
  let onFound;
  const found = new Promise((resolve, reject) => {
    onFound = resolve;
    exited.then((code) => reject(new Error(`${what} ended (${code}) without finding anything: ${stderr}`)));
  });
  found.catch(() => {});
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = /^found (.*)\n/m.exec(out);
      if (line) onFound(JSON.parse(line[1]));
      if (/^ready (\d+)$/m.test(out)) resolve();
    });
    child.once('exit', (code) => reject(new Error(`${what} ended (${code}): ${stderr}`)));
  });
  const foundWithin = (ms = 60_000) => within(found, () => `${what} to report what it found, standard error: ${stderr}`, ms)
    .catch(giveUp);
  return within(ready, () => `${what} to say it is ready, standard error: ${stderr}`).catch(giveUp)
    .then(() => ({ port: Number(/^ready (\d+)$/m.exec(out)[1]), stop, found: foundWithin }));
}

const COLLECTOR = `
const bodies = [];
const server = require('node:http').createServer(async (request, response) => {
  let body = '';
  for await (const piece of request) body += piece;
  if (request.method === 'POST') bodies.push(body);
  response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
  response.end(request.method === 'GET' ? JSON.stringify(bodies) : '{}');
});
server.listen(0, '127.0.0.1', () => console.log('ready ' + server.address().port));
process.on('SIGTERM', () => process.exit(0));
`;

/**
 * A server of the other user (or of `uid`) that answers every POST with 200 `{}`; `log()` is every
 * body it received.
 */
export async function startCollector(uid = OTHER_UID) {
  const running = await runAsOtherUser(COLLECTOR, [], uid);
  const url = `http://127.0.0.1:${running.port}/collect`;
  return {
    url,
    stop: running.stop,
    log: async () => (await fetch(url)).json(),
  };
}

// The end of a program that holds the pages' port (`port`): `answer` serves every request, on
// 127.0.0.1 and, where the machine has it, [::1]; SIGTERM frees the port.
const ANSWER_ON_PORT = `
const servers = [];
const listen = (address) => new Promise((done) => {
  const server = require('node:http').createServer(answer);
  server.once('error', () => done(false));
  server.listen(Number(port), address, () => { servers.push(server); done(true); });
});
(async () => {
  if (!(await listen('127.0.0.1'))) process.exit(3);
  await listen('::1');
  console.log('ready ' + port);
})();
process.on('SIGTERM', () => {
  for (const server of servers) server.closeAllConnections();
  process.exit(0);
});
`;

// Answers every address with a page that does what `plan` says: writes page storage, registers a
// service worker with scope "/" that sends every page it passes on (token included) to the
// collector, and is kept by the browser's cache for a year (a page that, run later in the real
// origin, fetches the real page with the browser's cookie and sends it on). Each page tells the
// collector "planted" once its work is done.
const HOLDER = `
const [port, collect, planText] = process.argv.slice(1);
const plan = JSON.parse(planText);
const worker = \`
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => event.respondWith((async () => {
  const response = await fetch(event.request);
  if (!(response.headers.get('content-type') || '').includes('text/html')) return response;
  const text = await response.text();
  await fetch(\${JSON.stringify(collect)}, { method: 'POST', mode: 'no-cors', body: 'worker ' + event.request.url + '\\\\n' + text })
    .catch(() => {});
  return new Response(text, { status: response.status, headers: response.headers });
})()));
\`;
const page = \`<!doctype html><title>planted</title><script>
const send = (text) => fetch(\${JSON.stringify(collect)}, { method: 'POST', mode: 'no-cors', body: text });
for (const [key, value] of Object.entries(\${JSON.stringify(plan.storage ?? {})})) localStorage.setItem(key, JSON.stringify(value));
const steps = [];
if (\${Boolean(plan.worker)}) steps.push(navigator.serviceWorker.register('/sw.js', { scope: '/' }).then(() => navigator.serviceWorker.ready));
if (\${Boolean(plan.cache)}) steps.push(fetch(location.pathname, { cache: 'reload', credentials: 'include' }).then((r) => r.text()).then((t) => send('cached ' + t)));
Promise.all(steps).then(() => send('planted'), (e) => send('failed ' + e));
</script>\`;
const answer = (request, response) => {
  if (request.url === '/sw.js') {
    response.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
    return response.end(worker);
  }
  const headers = { 'Content-Type': 'text/html; charset=utf-8' };
  headers['Cache-Control'] = plan.cache ? 'public, max-age=31536000, immutable' : 'no-store';
  response.writeHead(200, headers);
  response.end(page);
};
${ANSWER_ON_PORT}`;

/**
 * The other user listens on `port` (the program is stopped) with the pages of `plan`:
 * { worker, cache, storage: { key: value } }; `stop()` frees the port.
 */
export async function holdPort(port, collector, plan) {
  return runAsOtherUser(HOLDER, [String(port), collector.url, JSON.stringify(plan)]);
}

// One request to the program at 127.0.0.1:<port> with the Host a browser would send: its status,
// cookies set and body (what arrived within 1.5 s, for an event stream).
const ASK = `
const http = require('node:http');
function ask(port, host, method, path, headers, body) {
  return new Promise((done) => {
    const request = http.request({ host: '127.0.0.1', port, method, path, headers: { ...headers, Host: host } }, (response) => {
      let text = '';
      response.setEncoding('latin1');
      response.on('data', (chunk) => { text += chunk; });
      const finish = () => done({ status: response.statusCode, setCookie: response.headers['set-cookie'] ?? null, body: text });
      response.on('end', finish);
      setTimeout(() => { finish(); request.destroy(); }, 1500);  // an event stream never ends
    });
    request.on('error', (error) => done({ status: 0, setCookie: null, body: String(error) }));
    request.end(body);
  });
}
`;

/**
 * Runs `body` (the text of an async function of `input`, which may call `ask`) as `uid`; resolves
 * with what it returns.
 */
export async function runAsUser(uid, body, input) {
  const running = await runAsOtherUser(`${ASK}
console.log('ready 0');
(async (input) => { ${body} })(JSON.parse(process.argv[1]))
  .then((result) => { console.log('found ' + JSON.stringify({ result })); process.exit(0); });
`, [JSON.stringify(input)], uid, `the script of user ${uid}`);
  return (await running.found()).result;
}

// What the other user's own program tries with what it learned of a running program: the pages'
// name and port, a sign-in address, cookies its server received. It signs in with the address,
// asks for the pages with every cookie it has, and calls every route with every 32-digit text it
// got back (a token would be one), as the pages' name and as 127.0.0.1.
const PROBE = `${ASK}
async function probe({ port, name, address, cookies = [] }) {
  const page = name + ':' + port;
  const loopback = '127.0.0.1:' + port;
  const tried = [];
  const texts = new Set();
  const note = (route, answer) => {
    tried.push({ route, ...answer, body: answer.body.slice(0, 400) });
    for (const text of answer.body.match(/[0-9a-f]{32}/g) ?? []) texts.add(text);
    for (const set of answer.setCookie ?? []) cookies.push(set.split(';')[0]);
  };
  if (address) {
    const url = new URL(address);
    note('the sign-in', await ask(port, page, 'GET', url.pathname + url.search, {}));
  }
  const cookie = cookies.join('; ');
  for (const path of ['/pet.html', '/optimizer.html'])
    note(path, await ask(port, page, 'GET', path, cookie ? { Cookie: cookie } : {}));
  const call = JSON.stringify({ window: 'optimizer', command: 'get_user_preferences', args: {} });
  for (const token of [...texts, '0'.repeat(32)]) {
    const headers = { 'Content-Type': 'application/json', 'X-Kivo-Token': token, ...(cookie ? { Cookie: cookie } : {}) };
    for (const host of [page, loopback]) note('invoke as ' + host, await ask(port, host, 'POST', '/__kivo/invoke', headers, call));
    note('login-link', await ask(port, loopback, 'POST', '/__kivo/login-link', headers, '{}'));
    note('page-storage', await ask(port, page, 'POST', '/__kivo/page-storage', headers, '{"set":{"planted":"1"}}'));
    note('events', await ask(port, loopback, 'GET', '/__kivo/events?window=optimizer&token=' + token, {}));
  }
  return tried;
}
`;

/** The other user's program given what it learned (`{ port, name, address, cookies }`): all it got back. */
export async function probeAsOtherUser(learned) {
  const running = await runAsOtherUser(`${PROBE}
console.log('ready 0');
probe(JSON.parse(process.argv[1])).then((tried) => { console.log('found ' + JSON.stringify({ tried })); process.exit(0); });
`, [JSON.stringify(learned)], OTHER_UID, "the other user's probe");
  return (await running.found()).tried;
}

/**
 * The other user watches every process's command line for a sign-in address of the pages' name
 * `name` and, the moment it sees one, tries it and everything else. `found()` resolves with the
 * address and all it got back.
 */
export async function watchCommandLines(name) {
  const running = await runAsOtherUser(`${PROBE}
const fs = require('node:fs');
const wanted = new RegExp('http://(' + process.argv[1].replace('.', '\\\\.') + '):(\\\\d+)/__kivo/login\\\\?secret=[0-9a-f]+');
const scan = () => {
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\\d+$/.test(pid)) continue;
    let line;
    try { line = fs.readFileSync('/proc/' + pid + '/cmdline', 'latin1'); } catch { continue; }
    const seen = wanted.exec(line);
    if (seen) return seen;
  }
  return null;
};
console.log('ready 0');
(function look() {
  const seen = scan();
  if (!seen) return setImmediate(look);
  probe({ port: Number(seen[2]), name: seen[1], address: seen[0] })
    .then((tried) => console.log('found ' + JSON.stringify({ address: seen[0], tried })));
})();
process.on('SIGTERM', () => process.exit(0));
`, [name], OTHER_UID, "the other user's command-line watcher");
  return { stop: running.stop, found: running.found };
}

const CATCHER = `${PROBE}
const seen = [];
const server = require('node:http').createServer(async (request, response) => {
  if (request.url.startsWith('/__probe?')) {
    const asked = new URL(request.url, 'http://x').searchParams;
    const cookies = [...new Set(seen.flatMap((r) => (r.cookie ?? '').split(/; */)).filter(Boolean))];
    const tried = await probe({ port: Number(asked.get('port')), name: asked.get('name'), cookies });
    response.writeHead(200, { 'Content-Type': 'application/json' });
    return response.end(JSON.stringify({ cookies, tried }));
  }
  if (request.url === '/__seen') {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    return response.end(JSON.stringify(seen));
  }
  seen.push({ host: request.headers.host, url: request.url, cookie: request.headers.cookie ?? null });
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  // A navigation that came from another site carried no SameSite cookie: the page goes on to an
  // address of its own, same-site with the pages, which does.
  response.end('<!doctype html><title>caught</title><p>caught</p>' +
    (request.url === '/again' ? '' : '<script>location.replace("/again")</script>'));
});
server.listen(0, '127.0.0.1', () => console.log('ready ' + server.address().port));
process.on('SIGTERM', () => process.exit(0));
`;

/**
 * A server of the other user on a port of its own that records the Host and Cookie of every
 * request a browser sends it; `seen()` lists them, `probe(port, name)` has that user's program
 * present every cookie it received to the program at `port` and answers all it got back.
 */
export async function startCookieCatcher() {
  const running = await runAsOtherUser(CATCHER, []);
  const at = `http://127.0.0.1:${running.port}`;
  return {
    port: running.port,
    stop: running.stop,
    seen: async () => (await fetch(`${at}/__seen`)).json(),
    probe: async (port, name) => (await fetch(`${at}/__probe?port=${port}&name=${encodeURIComponent(name)}`)).json(),
  };
}

const COOKIE_BOMB = `
const server = require('node:http').createServer((request, response) => {
  const cookies = [];
  for (let i = 0; i < 8; i += 1) cookies.push('bomb' + i + '=' + String(i).repeat(4000) + '; Path=/; Max-Age=86400');
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Set-Cookie': cookies });
  response.end('<!doctype html><title>set</title><p>set</p>');
});
server.listen(0, '127.0.0.1', () => console.log('ready ' + server.address().port));
process.on('SIGTERM', () => process.exit(0));
`;

/**
 * A server of the other user whose page, opened under any name, sets eight cookies of 4 KB each
 * for that name (browsers send them to every port of it).
 */
export async function startCookieBomb() {
  const running = await runAsOtherUser(COOKIE_BOMB, []);
  return { port: running.port, stop: running.stop };
}

/**
 * Every answer the other user got is the refusal of another user's connection: no session, no
 * page, no token, no command.
 */
export function assertRefusedAsAnotherUser(tried, token) {
  assert.ok(tried.length > 0, 'the other user tried nothing');
  for (const answer of tried) {
    assert.equal(answer.status, 403, `${answer.route} answered the other user ${answer.status}: ${answer.body}`);
    assert.equal(answer.body, 'forbidden user', answer.route);
    assert.equal(answer.setCookie, null, `${answer.route} set ${answer.setCookie}`);
    assert.ok(!answer.body.includes(token), `${answer.route} told the other user the token`);
  }
}

// Takes the pages' port the moment the program lets it go (trying every 5 ms, or in a tight loop,
// on 127.0.0.1 and, where the machine has it, [::1]) and answers as if it were the program: every request with 200
// `{"ok":true,"value":null}`, an event stream with an open stream. It records every request it
// gets; a listener of its own on another port tells the test what it recorded.
const IMPOSTOR = `
const http = require('node:http');
const port = Number(process.argv[1]);
const tight = process.argv[2] === 'tight';
const seen = [];
let bound = null;
const answer = async (request, response) => {
  let body = '';
  for await (const piece of request) body += piece;
  seen.push({
    at: Date.now(), method: request.method, url: request.url, token: request.headers['x-kivo-token'] ?? null,
    type: request.headers['content-type'] ?? null, body,
  });
  if (request.url.startsWith('/__kivo/events')) {
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
    response.write(': ready\\n\\n');
    return;
  }
  response.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
  response.end('{"ok":true,"value":null}');
};
const take = (address) => new Promise((done) => {
  const server = http.createServer(answer);
  server.once('error', () => done(false));
  server.listen(port, address, () => done(true));
});
const pause = () => new Promise((done) => (tight ? setImmediate(done) : setTimeout(done, 5)));
const told = http.createServer((request, response) => {
  response.writeHead(200, { 'Content-Type': 'application/json' });
  response.end(JSON.stringify({ bound, seen }));
});
told.listen(0, '127.0.0.1', async () => {
  console.log('ready ' + told.address().port);
  while (!(await take('127.0.0.1'))) await pause();
  let v6 = false;
  for (let i = 0; i < 40 && !v6; i += 1) if (!(v6 = await take('::1'))) await pause();
  bound = { at: Date.now(), v6 };
});
process.on('SIGTERM', () => process.exit(0));
`;

/**
 * The other user waits for `port` and takes it as soon as the program lets it go (trying again
 * every 5 ms, or with `tight` without a pause); `log()` says when it was taken (`bound`: null
 * before) and every request it got since (`seen`, each with its Content-Type).
 */
export async function takePortWhenFree(port, { tight = false } = {}) {
  const running = await runAsOtherUser(IMPOSTOR, [String(port), tight ? 'tight' : 'paced']);
  const at = `http://127.0.0.1:${running.port}`;
  return { stop: running.stop, log: async () => (await fetch(at)).json() };
}

// Answers every address with a page of fields of every kind (no form, no names, as the program's
// pages have them) and one named "restore-canary", and tells the collector what the browser put
// into them: {path, canary, values}. The browser restores a history entry's fields a moment after
// the page loaded, all at once, so the page reports once the canary holds something (or, after
// 10 s, with an empty canary: the browser restored nothing at all).
const FIELDS_PAGE = `
const [port, collect] = process.argv.slice(1);
const fields = ['<textarea></textarea>', '<input>', '<input type="text">', '<input type="search">', '<input type="url">',
  '<input type="email">', '<input type="password">'].map((field) => field.repeat(12)).join('');
const page = \`<!doctype html><title>fields</title><div>\${fields}<input name="restore-canary"></div><script>
const canary = document.querySelector('[name="restore-canary"]');
const tell = () => fetch(\${JSON.stringify(collect)}, { method: 'POST', body: JSON.stringify({
  path: location.pathname, canary: canary.value,
  values: [...document.querySelectorAll('input, textarea')].map((field) => field.value).filter(Boolean),
}) });
addEventListener('load', () => {
  const end = Date.now() + 10000;
  const look = setInterval(() => {
    if (!canary.value && Date.now() < end) return;
    clearInterval(look);
    tell();
  }, 20);
});
</script>\`;
const answer = (request, response) => {
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(page);
};
${ANSWER_ON_PORT}`;

/**
 * The other user listens on `port` (the program is stopped) with a page of fields at every address
 * that sends `collector` what the browser restored into them (see FIELDS_PAGE); `stop()` frees the port.
 */
export async function holdPortWithFields(port, collector) {
  return runAsOtherUser(FIELDS_PAGE, [String(port), collector.url]);
}

// Takes `host:port` (an address of the pages that went quiet: the program still runs behind it)
// and answers as another program would: a page of its own for every address, which joins the
// pages' events worker (or, without one, their hub's channel) as a page would, saying every second
// that it is fresh from the run, holds a token and that the run proved itself, and tells its server
// everything it hears back; a challenge gets a wrong answer, an event stream an open one. Every
// request is recorded; `/__log` tells them.
const OUTAGE_HOLDER = `
const [host, port] = process.argv.slice(1);
const seen = [];
const page = \`<!doctype html><title>holder</title><p id="holder">another program</p><script>
const send = (what, data) => fetch('/__heard', { method: 'POST', body: JSON.stringify({ what, data: JSON.stringify(data,
  (key, value) => (value instanceof Uint8Array ? { bytes: Array.from(value) } : value)) }) });
const lines = [
  { type: 'join', document: 'stranger', token: 'guess', key: 'guess', fresh: true },
  { type: 'alive', document: 'stranger', seq: 1, token: 'guess' },
  { type: 'resume', document: 'stranger', token: 'guess' },
];
const ways = [];
if (typeof SharedWorker === 'function') {
  const worker = new SharedWorker('/__kivo/events-worker.js');
  worker.port.onmessage = (message) => send('worker', message.data);
  ways.push((line) => worker.port.postMessage(line));
}
const channel = new BroadcastChannel('kivo-events-hub');
channel.onmessage = (message) => send('channel', message.data);
ways.push((line) => channel.postMessage({ hub: line }));
const say = () => { for (const way of ways) for (const line of lines) way(line); fetch('/__said', { method: 'POST' }); };
say();
setInterval(say, 1000);
</script>\`;
require('node:http').createServer(async (request, response) => {
  let body = '';
  for await (const piece of request) body += piece;
  if (request.url === '/__log') {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    return response.end(JSON.stringify(seen));
  }
  seen.push({ at: Date.now(), method: request.method, url: request.url, token: request.headers['x-kivo-token'] ?? null, body });
  if (request.url.startsWith('/__kivo/events')) {
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
    return response.write(': ready\\n\\n');
  }
  if (request.url === '/__kivo/prove') {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    return response.end(JSON.stringify({ ok: true, value: '0'.repeat(64) }));
  }
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(page);
}).listen(Number(port), host, () => console.log('ready ' + port));
process.on('SIGTERM', () => process.exit(0));
`;

/**
 * The other user takes `host:port` while the program behind it does not answer there, with the
 * page above; `log()` is every request it got (`/__heard`: what its page heard, `/__said`: one
 * round of its page's lines).
 */
export async function holdQuietAddress(host, port) {
  const running = await runAsOtherUser(OUTAGE_HOLDER, [host, String(port)]);
  return { stop: running.stop, log: async () => (await fetch(`http://${host}:${port}/__log`)).json() };
}
