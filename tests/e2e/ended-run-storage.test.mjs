// What the pages store in the browser lives under the run's origin, and once the run is over a
// reload of its tab (or an old address opened again) gets whoever holds the port by then, under
// that same origin. So once a page of the run knows it is over, none of the user's text stays in
// that origin's storage; and when the address only went quiet for a while (a cut tunnel), the tabs
// go on with everything once the run answers again.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { cleanupsAfterEach, launchBrowser, signIn, until } from './harness.mjs';
import { tunnel } from './tunnel.mjs';
import {
  freePort, importWordPack, invokeOn, noticeText, onboardedHome, openSettingsHub, putCustomArt, startHost,
  untilKept,
} from './own-host.mjs';
import { tunnel } from './tunnel.mjs';

const cleanups = cleanupsAfterEach();

const ROLE_NAME = 'Quokka';  // role names are short (the panel cuts them)
const ROLE_RULES = 'Answer like a very private quokka';
const PACK_LINE = 'Keep going, private quokka';
const ART_MARK = 'UHJpdmF0ZVF1b2trYUFydA';
const BASE_URL = 'http://127.0.0.1:9/private-quokka/v1';
const MODEL = 'private-quokka-model';

const waiting = /wait here and are kept if it answers again; reloading or closing this tab drops them/;
const lost = /not kept/;

/** Everything the origin of `page` holds in local storage and in IndexedDB, as the browser has it. */
const originStorage = (page) => page.evaluate(async () => {
  const local = {};
  // The storage's own keys and values, not what a page's script makes of them.
  for (const key of Object.keys(localStorage)) local[key] = localStorage[key];
  const databases = {};
  for (const { name } of await indexedDB.databases()) {
    databases[name] = await new Promise((done, fail) => {
      const opened = indexedDB.open(name);
      opened.onerror = () => fail(opened.error);
      opened.onsuccess = () => {
        const db = opened.result;
        const stores = [...db.objectStoreNames];
        if (stores.length === 0) {
          db.close();
          done({});
          return;
        }
        const read = db.transaction(stores, 'readonly');
        const found = {};
        for (const store of stores) {
          const all = read.objectStore(store).getAll();
          all.onsuccess = () => { found[store] = all.result; };
        }
        read.oncomplete = () => {
          db.close();
          done(found);
        };
        read.onerror = () => fail(read.error);
      };
    });
  }
  return JSON.stringify({ local, databases });
});

async function openPanel(browser, running) {
  const page = await browser.newPage();
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"] .kivo-prompt-input');
  return page;
}

async function addRole(panel, name, rules) {
  await panel.click('.kivo-role-pill.is-add');
  await panel.locator('.kivo-role-editor input').first().fill(name);
  await panel.locator('.kivo-role-editor textarea').first().fill(rules);
  await panel.click('.kivo-role-editor .kivo-primary-btn');
  await panel.locator('.kivo-role-pill[data-role^="custom_"]', { hasText: name }).waitFor();
}

async function importPack(settings) {
  await importWordPack(settings, {
    format: 'kivopack-v1',
    id: 'pack.private_quokka',
    name: { 'zh-CN': '私人词包', en: 'Private Quokka Pack' },
    dialogue: [{ id: 'quokka.one', scenes: ['tap'], emotions: ['calm'], text: { 'zh-CN': PACK_LINE, en: PACK_LINE } }],
  }, 'quokka.kivopack.json');
  await settings.waitForSelector('[data-pack="pack.private_quokka"][aria-pressed="true"]', { timeout: 8000 });
  await settings.click('.kivo-pack-editor .kivo-sfx-pill');
}


/** A run on a port of the test's own, used as usual in two tabs (a custom role, a word pack, custom art). */
async function runInUse(browserArgs = []) {
  const dirs = onboardedHome({
    locale: 'en',
    modelSettings: { providerMode: 'custom', customBaseUrl: BASE_URL, customModelName: MODEL, customApiKey: 'sk-private' },
  });
  cleanups.push(() => dirs.remove());
  const port = await freePort();
  const running = await startHost(dirs, { env: { KIVO_HEADLESS_PORT: String(port) } });
  cleanups.push(() => running.stop());
  const browser = await launchBrowser({ args: browserArgs });
  cleanups.push(() => browser.close());
  return { dirs, port, running, browser };
}

async function useAsUsual(browser, running) {
  await signIn(browser, running);
  const panel = await openPanel(browser, running);
  await addRole(panel, ROLE_NAME, ROLE_RULES);
  const { page: settings } = await openSettingsHub(browser, running);
  await importPack(settings);
  await putCustomArt(settings, {
    mode: 'single_portrait', frameCount: 1, dataUrls: { idle: `data:image/png;base64,${ART_MARK}` }, updatedAt: 7,
  });
  // The fixture holds what it should: the user's texts are in the origin's storage while the run
  // lives (the word pack goes to the program's files, not there, but nothing must bring it there).
  const live = await originStorage(settings);
  for (const text of [ROLE_RULES, ART_MARK, BASE_URL, MODEL]) assert.ok(live.includes(text), `${text} is not in ${live}`);
  return { panel, settings };
}

/** A server of the test's own on `port` (both loopback addresses), answering every request with a plain page. */
async function holdPortWithPlainPage(port) {
  const servers = [];
  for (const host of ['127.0.0.1', '::1']) {
    const server = createServer((request, response) => {
      request.resume();
      response.writeHead(request.method === 'GET' ? 200 : 404, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>holder</title><p id="holder">another program</p>');
    });
    await new Promise((done, fail) => {
      server.once('error', fail);
      server.listen({ port, host, ipv6Only: host === '::1' }, done);
    });
    servers.push(server);
  }
  return { stop: () => Promise.all(servers.map((server) => new Promise((done) => server.close(done)))) };
}

describe('the browser storage of a run', () => {
  it('holds none of the user\'s text once the run is over, for a reloaded tab of another program', async () => {
    const { port, running, browser } = await runInUse();
    const { panel, settings } = await useAsUsual(browser, running);

    await running.stop();
    for (const page of [panel, settings]) {
      await until(async () => (await noticeText(page)) !== '', 'the tab to say that the run does not answer');
    }
    const holder = await holdPortWithPlainPage(port);
    cleanups.push(() => holder.stop());
    // F5 on the tab, and its old address opened again: both are the holder's page now.
    await settings.reload();
    await settings.waitForSelector('#holder');
    const again = await browser.newPage();
    await again.goto(`${running.base}/optimizer.html`);
    await again.waitForSelector('#holder');

    for (const page of [settings, again]) {
      const left = await originStorage(page);
      for (const text of [ROLE_NAME, ROLE_RULES, PACK_LINE, ART_MARK, BASE_URL, MODEL]) {
        assert.ok(!left.includes(text), `${text} stayed in the origin's storage: ${left}`);
      }
    }
    // The tab that was not reloaded still holds what the user typed and chose.
    await panel.locator('.kivo-role-pill[data-role^="custom_"]', { hasText: ROLE_NAME }).waitFor();
  });

  it('keeps everything through a short outage, and says meanwhile that the changes wait', async () => {
    // The tabs reach the program through a tunnel of the test's own (Chromium sends the pages' name
    // to 127.0.0.2, where it listens), which the test cuts for a few seconds.
    const { dirs, port, running, browser } = await runInUse(['--host-resolver-rules=MAP *.localhost 127.0.0.2']);
    const way = await tunnel('127.0.0.2', port);
    cleanups.push(() => way.cut());
    const { panel, settings } = await useAsUsual(browser, running);

    await way.cut();
    for (const page of [panel, settings]) {
      let shown = '';
      await until(async () => waiting.test(shown = await noticeText(page)), () => `the notice that the changes wait, it says ${JSON.stringify(shown)}`);
      assert.doesNotMatch(shown, lost);
    }
    // A change made meanwhile waits in the tab; the origin's storage holds nothing of the user's.
    await settings.click('[data-testid="settings-tab-pet"]');
    await settings.click('[data-testid="skin-jinli"]');
    for (const page of [panel, settings]) {
      let held = '';
      await until(async () => {
        held = await originStorage(page);
        return [ROLE_RULES, PACK_LINE, ART_MARK, BASE_URL, MODEL, 'jinli'].every((text) => !held.includes(text));
      }, () => `the origin's storage to hold none of the user's text, it holds ${held}`);
    }
    assert.match(await noticeText(settings), waiting);
    // An outage of a few seconds, as a cut tunnel makes: the time is the scenario's, nothing waits on it.
    await new Promise((done) => setTimeout(done, 6000));
    await way.open();

    for (const page of [panel, settings]) {
      await until(async () => (await noticeText(page)) === '', async () => `the notice to go, it says ${JSON.stringify(await noticeText(page))}`, 45_000);
    }
    await untilKept(dirs, 'kivo_pet_skin_v1', 'jinli');
    // The storage is back, with the change made during the outage, and the other tab sees it.
    await until(async () => {
      const back = await originStorage(panel);
      return [ROLE_RULES, BASE_URL, 'jinli'].every((text) => back.includes(text));
    }, async () => `the storage to be back, it holds ${await originStorage(panel)}`);
    assert.equal(await panel.evaluate(() => localStorage.getItem('kivo_pet_skin_v1')), 'jinli');
    // And the tabs go on: a role added now is stored by the program.
    await addRole(panel, 'Afterward', 'Rules after the outage');
    await until(async () => {
      const roles = (await invokeOn(running, 'get_user_preferences')).value.preferences.clientProfile?.customPersonas ?? [];
      return roles.some((role) => role.labelEn === 'Afterward') && roles.some((role) => role.labelEn === ROLE_NAME);
    }, 'both roles to be stored');
  });
});
