// A headless host of a test's own, started on files the test prepared beforehand (the shared host
// of run.sh has already loaded its files by the time a test runs).
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { host, launchBrowser, parseReadyLine, signIn, until, watchErrors, within } from './harness.mjs';
import { freePort } from './ports.mjs';

export { freePort };

export const builtProgram = () => join(dirname(host.webDist), 'kivo-tovli');

/**
 * The built program in `folder` (which every user may enter), for a user who may not be able to
 * reach this checkout.
 */
export function programCopyIn(folder) {
  const program = join(folder, 'kivo-tovli');
  try {
    linkSync(builtProgram(), program);
  } catch {
    copyFileSync(builtProgram(), program);
    chmodSync(program, 0o755);
  }
  return program;
}

/** The one-time sign-in address that a program started with `--announce` printed on standard error. */
export function announcedAddress(running) {
  return until(
    () => /Open (http:\/\/\S+\/__kivo\/login\?secret=[0-9a-f]+) in a browser/.exec(running.output().stderr)?.[1],
    () => `the announce line, got ${JSON.stringify(running.output().stderr)}`);
}

/** A fresh home with its configuration and cache folders; `remove()` deletes it. */
export function freshHome() {
  const root = mkdtempSync(join(tmpdir(), 'kivo-e2e-home-'));
  const dirs = { root, home: join(root, 'home'), config: join(root, 'config'), cache: join(root, 'cache') };
  for (const dir of [dirs.home, dirs.config, dirs.cache]) mkdirSync(dir, { recursive: true });
  dirs.appConfig = join(dirs.config, 'com.kivotovli.kivo');
  dirs.remove = () => rmSync(root, { recursive: true, force: true });
  return dirs;
}

/** A fresh home whose stored preferences are past the first-run wizard, with this client profile. */
export function onboardedHome(clientProfile) {
  const dirs = freshHome();
  mkdirSync(dirs.appConfig, { recursive: true });
  writeFileSync(join(dirs.appConfig, 'user_preferences.json'), JSON.stringify({
    schemaVersion: 2,
    onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
    clientProfile,
  }));
  return dirs;
}

/** An onboarded home whose model is the scripted chat server `chat` (see chat-server.mjs). */
export const homeWithModel = (chat, locale = 'en') => onboardedHome({
  locale,
  modelSettings: { providerMode: 'custom', customBaseUrl: chat.base, customModelName: 'm', customApiKey: 'sk-e2e' },
});

/**
 * Starts `program --headless` (and `args`) on `dirs` and resolves once it printed its ready line,
 * with its base address, its token, the child and `stop()`.
 */
export function startHost(dirs, { program = builtProgram(), env = {}, args = [] } = {}) {
  const child = spawn(program, ['--headless', ...args], {
    env: {
      ...process.env, HOME: dirs.home, XDG_CONFIG_HOME: dirs.config, XDG_CACHE_HOME: dirs.cache, ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  // A program that does not end on SIGTERM is a fault of its own: named, then killed.
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    return within(exited, () => `${program} to end on SIGTERM, standard error: ${stderr}`).catch((error) => {
      child.kill('SIGKILL');
      throw error;
    });
  };
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ready line within 20 s: ${stderr}`)), 20_000);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const line = parseReadyLine(stdout);
      if (!line) return;
      clearTimeout(timer);
      resolve({ base: line.base, token: line.token, child, stop, exited, output: () => ({ stdout, stderr }) });
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`exited with ${code} before its ready line: ${stderr}`));
    });
  });
  ready.catch(() => child.kill('SIGKILL'));
  return ready;
}

/** A fresh home with a browser profile beside it that sessions keep; `remove()` deletes both. */
export function homeWithProfile() {
  const dirs = freshHome();
  dirs.profile = join(dirs.root, 'profile');
  mkdirSync(dirs.profile);
  return dirs;
}

/**
 * Runs `use(browser, running)` on a host of `dirs` (of homeWithProfile) and a browser of its kept
 * profile signed in to it (a browser that comes back to the same storage), then stops both.
 */
export async function keptBrowserSession(dirs, use) {
  const running = await startHost(dirs);
  const browser = await launchBrowser({ profile: dirs.profile });
  try {
    await signIn(browser, running);
    return await use(browser, running);
  } finally {
    await browser.close();
    await running.stop();
  }
}

/** Calls `command` as a page of `window` would. */
export async function invokeOn(running, command, args = {}, window = 'optimizer') {
  const response = await fetch(`${running.base}/__kivo/invoke`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': running.token },
    body: JSON.stringify({ window, command, args }),
  });
  if (!response.ok) throw new Error(`invoke answered ${response.status}`);
  return response.json();
}

/** Stores preferences past the first-run wizard on `running`, so that its panel opens. */
export async function pastTheWizard(running) {
  const saved = await invokeOn(running, 'save_user_preferences', {
    preferences: { schemaVersion: 2, onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 } },
  });
  if (saved.ok !== true) throw new Error(`the preferences were not stored: ${JSON.stringify(saved)}`);
}

/** A new tab of `running`'s optimizer page with the settings hub open, and its collected errors. */
export async function openSettingsHub(browser, running) {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 412, height: 720 });
  const errors = watchErrors(page);
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-prompt-input');
  await page.click('.kivo-settings-btn');
  await page.waitForSelector('[data-testid="settings-hub"]');
  return { page, errors };
}

/** Calls the simulated desktop of `running` (op "state" answers with its whole state). */
export async function simOn(running, op) {
  const response = await fetch(`${running.base}/__kivo/sim`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': running.token },
    body: JSON.stringify({ op }),
  });
  return response.json();
}

/**
 * `program --headless` on `dirs` with an agent bridge of its own (`bridge`: the environment that
 * moves its port and socket, which --notify follows too) and a fresh browser signed in to it;
 * `close()` ends the browser and the host and removes `dirs`.
 */
export async function bridgeHostAndBrowser(dirs, { program } = {}) {
  const bridge = { KIVO_AGENT_BRIDGE_PORT: String(await freePort()), KIVO_AGENT_BRIDGE_SOCKET: join(dirs.root, 'bridge.sock') };
  const running = await startHost(dirs, { program, env: bridge });
  const browser = await launchBrowser().catch(async (error) => {
    await running.stop();
    throw error;
  });
  await signIn(browser, running);
  const close = async () => {
    await browser.close();
    await running.stop();
    dirs.remove();
  };
  return { running, browser, bridge, close };
}

/**
 * What the program keeps of the pages' storage for `dirs` (its file, with the custom art record of
 * the file beside it as `customArt`), or null while there is none.
 */
export function keptPageStorage(dirs) {
  let kept;
  try {
    kept = JSON.parse(readFileSync(join(dirs.appConfig, 'page-storage.json'), 'utf8'));
  } catch {
    return null;
  }
  try {
    kept.customArt = readFileSync(join(dirs.appConfig, 'page-storage-art.json'), 'utf8');
  } catch {
    // no art kept
  }
  return kept;
}

/**
 * Waits until the program keeps `value` under the local storage `key` of `dirs`: a page hands its
 * writes over as it makes them, and a test that stops the program right after must wait for them.
 */
export function untilKept(dirs, key, value) {
  return until(() => keptPageStorage(dirs)?.local?.[key] === value,
    () => `the program to keep ${key}=${value}, it keeps ${JSON.stringify(keptPageStorage(dirs))}`);
}

/**
 * A run of `dirs` on a port of its own (the test may hand the port to someone else once the run
 * stops) and a browser (launched with `browserOptions`) signed in to it; `cleanups` stops both and
 * removes `dirs`.
 */
export async function signedInOnItsPort(dirs, cleanups, browserOptions = {}) {
  cleanups.push(() => dirs.remove());
  const port = await freePort();
  const running = await startHost(dirs, { env: { KIVO_HEADLESS_PORT: String(port) } });
  cleanups.push(() => running.stop());
  const browser = await launchBrowser(browserOptions);
  cleanups.push(() => browser.close());
  await signIn(browser, running);
  return { port, running, browser };
}

/**
 * The text of `page`'s keeping notice now, '' when none: read in one step, so a notice that goes
 * meanwhile is not waited for.
 */
export const noticeText = (page) => page.evaluate(
  () => document.querySelector('[data-testid="keeping-notice"]')?.textContent ?? '');

/** Resolves with the text of `page`'s keeping notice once it matches `what` (and `also()` holds). */
export async function untilNotice(page, what, also = async () => true) {
  let shown = '';
  return until(async () => {
    shown = await noticeText(page);
    return what.test(shown) && (await also()) ? shown : null;
  }, () => `the notice to say ${what}, it says ${JSON.stringify(shown)}`);
}

/** Puts `record` into the custom art database of `page`'s origin (null: takes it out). */
export const putCustomArt = (page, record) => page.evaluate((value) => new Promise((done, fail) => {
  const opened = indexedDB.open('kivo_custom_art_db', 1);
  opened.onupgradeneeded = () => opened.result.createObjectStore('packs');
  opened.onsuccess = () => {
    const write = opened.result.transaction('packs', 'readwrite');
    if (value === null) write.objectStore('packs').delete('active_pack');
    else write.objectStore('packs').put(value, 'active_pack');
    write.oncomplete = () => {
      opened.result.close();
      done();
    };
    write.onerror = () => fail(write.error);
  };
}), record);

/** Imports `pack` (a word pack's JSON) as the file `name` in the pack editor of the settings hub open in `page`. */
export async function importWordPack(page, pack, name) {
  await page.click('[data-testid="settings-tab-pet"]');
  await page.click('[data-testid="open-pack-editor"]');
  await page.waitForSelector('[data-testid="word-pack-editor"]');
  await page.setInputFiles('[data-testid="pack-file-input"]', {
    name, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(pack)),
  });
}
