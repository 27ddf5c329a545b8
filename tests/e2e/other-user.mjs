// Another local user for the end-to-end tests: programs it runs (through `setpriv`, so root only)
// that listen on the pages' port while the program is stopped, and that collect what reaches it.
import { spawn } from 'node:child_process';

export const OTHER_UID = 4343;
export const canActAsAnotherUser = () => process.getuid?.() === 0;

/** Runs `source` (Node) as the other user; resolves with the child and the first line it prints. */
function runAsOtherUser(source, args) {
  const child = spawn('setpriv', [
    `--reuid=${OTHER_UID}`, `--regid=${OTHER_UID}`, '--clear-groups', process.execPath, '-e', source, ...args,
  ], { cwd: '/', env: { PATH: process.env.PATH }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((done) => child.once('exit', done));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
  };
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = /^ready (\d+)$/m.exec(out);
      if (line) resolve({ port: Number(line[1]), stop });
    });
    child.once('exit', (code) => reject(new Error(`the other user's program ended (${code}): ${stderr}`)));
  });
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

/** A server of the other user where whatever it planted sends what it finds; `log()` is all of it. */
export async function startCollector() {
  const running = await runAsOtherUser(COLLECTOR, []);
  const url = `http://127.0.0.1:${running.port}/collect`;
  return {
    url,
    stop: running.stop,
    log: async () => (await fetch(url)).json(),
  };
}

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

/**
 * The other user listens on `port` (the program is stopped) with the pages of `plan`:
 * { worker, cache, storage: { key: value } }; `stop()` frees the port.
 */
export async function holdPort(port, collector, plan) {
  return runAsOtherUser(HOLDER, [String(port), collector.url, JSON.stringify(plan)]);
}
