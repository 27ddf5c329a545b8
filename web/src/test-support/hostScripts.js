// The scripts of src/host-scripts/ as the program serves them: each without what the build strips
// (by the build's own step, cmake/embed_page_scripts.py), and assembled with its fragments and
// values as the host does (headless_bootstrap.cpp and its neighbours, page_script.cpp).
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const dir = resolve(root, 'web/src/host-scripts');
let stripped = null;

// Every script as embedded: {name: text}.
export function hostScripts() {
  if (!stripped) {
    const files = readdirSync(dir).filter((name) => name.endsWith('.js') && !name.endsWith('.test.js'))
      .map((name) => resolve(dir, name));
    const json = execFileSync('python3', [resolve(root, 'cmake/embed_page_scripts.py'), '--json', ...files], { encoding: 'utf8' });
    stripped = JSON.parse(json);
  }
  return stripped;
}

// `text` with each __NAME__ of `values` replaced, in the order given.
export function fill(text, values) {
  let out = text;
  for (const [name, value] of Object.entries(values)) out = out.split(`__${name}__`).join(String(value));
  return out;
}

export const hubBounds = { MISSES: 3, PING_MS: 1000 };
export const listenBounds = { MAX_NAME: 128, MAX_EVENTS: 256 };

export function eventsHubScript(bounds = hubBounds) {
  return fill(hostScripts()['headless-events-hub'], bounds);
}

export function listenScript(bounds = listenBounds) {
  return fill(hostScripts()['page-listens'], bounds);
}

// The headless bootstrap's script (without its <script> element).
export function headlessBootstrap({
  token = 'page-token', label = 'main', kept = null, runKey = '', runLabel = 'kivo-run:',
  artMax = 1 << 20, worker = '/__kivo/events-worker.js', hub = hubBounds, listens = listenBounds,
} = {}) {
  const s = hostScripts();
  let js = fill(s['headless-bootstrap'], { SEAL: s['headless-seal'], LISTENERS: listenScript(listens), KEEPING: fill(s['headless-keeping'], { PAGE_VIEW: s['headless-page-view'] }) });
  js = fill(js, { RUN_WATCH: s['headless-run-watch'] });
  js = fill(js, { RUN_KEY: JSON.stringify(runKey), RUN_LABEL: JSON.stringify(runLabel) });
  js = fill(js, { HUB: eventsHubScript(hub) + fill(s['headless-page-hub'], { PING_MS: hub.PING_MS }) });
  js = fill(js, { TOKEN: JSON.stringify(token), LABEL: JSON.stringify(label), WORKER: JSON.stringify(worker), ART_MAX: artMax });
  return fill(js, { KEPT: JSON.stringify(kept) });
}

export function eventsWorker(hub = hubBounds, runLabel = 'kivo-run:') {
  const s = hostScripts();
  return fill(s['headless-events-worker'], {
    SEAL: s['headless-seal'], EVENTS_HUB: eventsHubScript(hub), RUN_KEY: 'null', RUN_LABEL: JSON.stringify(runLabel),
  });
}

// The desktop's page internals (page_script.cpp), with the listens, key order and visibility.
export function desktopInternals({ label = 'main', origin = 'kivo://localhost' } = {}) {
  const s = hostScripts();
  let js = fill(s['desktop-internals'], {
    ORIGIN: JSON.stringify(origin), HANDLER: '"kivo"', SEND_HANDLER: '"kivoSend"', LABEL: JSON.stringify(label),
    LISTENERS: listenScript(), DISPATCH: '"__KIVO_DISPATCH_BATCH__"',
    HOST_VISIBILITY: fill(s['page-visibility'], { VISIBILITY: '"__KIVO_HOST_VISIBILITY__"' }),
  });
  js = fill(js, { KEY_ORDER: s['desktop-key-order'] });
  return fill(js, { IDS: 64, BASE: 0xf0000, PATIENCE: 3, KEYS_TAKEN: '"__KIVO_KEYS_TAKEN__"' });
}
