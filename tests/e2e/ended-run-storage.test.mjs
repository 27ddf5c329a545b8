// What the pages store lives in the program and in each page, never in the browser's storage of
// the run's origin: once the run is over a reload of its tab (or an old address opened again) gets
// whoever holds the port by then, under that same origin, and finds none of the user's text there,
// whether or not a tab of the run was open as it ended. When the address only went quiet for a
// while (a cut tunnel), the tabs go on with everything once the run answers again, and the write
// made last stands in every tab, one frozen meanwhile included.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { cleanupsAfterEach, closeServer, launchBrowser, signIn, until } from './harness.mjs';
import { tunnel } from './tunnel.mjs';
import {
  freePort, importWordPack, invokeOn, keptPageStorage, noticeText, onboardedHome, openSettingsHub, putCustomArt,
  startHost, untilKept,
} from './own-host.mjs';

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

const USERS_TEXTS = [ROLE_NAME, ROLE_RULES, PACK_LINE, ART_MARK, BASE_URL, MODEL];

/** The texts of USERS_TEXTS that `dump` holds. */
const usersTextsIn = (dump) => USERS_TEXTS.filter((text) => dump.includes(text));

/**
 * A custom role, a word pack and custom art (written into the origin's database as a tool would,
 * and handed to the program by the pet page), all in use: the program keeps them, the pages show
 * them, and the origin's storage holds none of them even while the run lives.
 */
async function useAsUsual(browser, running, dirs) {
  await signIn(browser, running);
  const panel = await openPanel(browser, running);
  await addRole(panel, ROLE_NAME, ROLE_RULES);
  const { page: settings } = await openSettingsHub(browser, running);
  await importPack(settings);
  await putCustomArt(settings, {
    mode: 'single_portrait', frameCount: 1, dataUrls: { idle: `data:image/png;base64,${ART_MARK}` }, updatedAt: 7,
  });
  const pet = await browser.newPage();
  await pet.goto(`${running.base}/pet.html`);
  await pet.waitForSelector('canvas.kivo-pet-canvas[data-custom-art="7"]');
  await until(() => keptPageStorage(dirs)?.customArt?.includes(ART_MARK), 'the program to keep the custom art');
  const roles = await panel.evaluate(() => localStorage.getItem('kivo_custom_personas_v2'));
  assert.ok(roles?.includes(ROLE_RULES), `the panel reads its roles, it reads ${roles}`);
  let live = '';
  await until(async () => usersTextsIn(live = await originStorage(settings)).length === 0,
    () => `the origin's storage to hold none of the user's text while the run lives, it holds ${live}`);
  return { panel, settings, pet };
}

/** A server of the test's own on `port` (both loopback addresses), answering every request with a plain page. */
async function holdPortWithPlainPage(port, page = '<!doctype html><title>holder</title><p id="holder">another program</p>') {
  const servers = [];
  for (const host of ['127.0.0.1', '::1']) {
    const server = createServer((request, response) => {
      request.resume();
      response.writeHead(request.method === 'GET' ? 200 : 404, { 'Content-Type': 'text/html' });
      response.end(page);
    });
    await new Promise((done, fail) => {
      server.once('error', fail);
      server.listen({ port, host, ipv6Only: host === '::1' }, done);
    });
    servers.push(server);
  }
  return { stop: () => Promise.all(servers.map(closeServer)) };
}

/**
 * A page for the holder to serve under the run's old origin: it writes a mark of its own into the
 * origin's storage (so the dump is seen to work), then shows everything the origin holds.
 */
const DUMPING_PAGE = `<!doctype html><title>holder</title><pre id="dump"></pre><script>
(async () => {
  localStorage.setItem('holder-mark', 'written by the holder');
  const local = {};
  for (let i = 0; i < localStorage.length; i += 1) local[localStorage.key(i)] = localStorage.getItem(localStorage.key(i));
  const databases = {};
  for (const { name } of await indexedDB.databases()) {
    databases[name] = await new Promise((done) => {
      const opened = indexedDB.open(name);
      opened.onerror = () => done('unreadable');
      opened.onsuccess = () => {
        const db = opened.result;
        const stores = [...db.objectStoreNames];
        if (stores.length === 0) { db.close(); done({}); return; }
        const read = db.transaction(stores, 'readonly');
        const found = {};
        for (const store of stores) { const all = read.objectStore(store).getAll(); all.onsuccess = () => { found[store] = all.result; }; }
        read.oncomplete = () => { db.close(); done(found); };
      };
    });
  }
  document.getElementById('dump').textContent = JSON.stringify({ local, databases });
})();
</script>`;

/** The tabs' view of `key` and the skin the pet page wears, in each of `pages` (the pet page last). */
const skinsShown = async (pages, pet) => [
  ...(await Promise.all(pages.map((page) => page.evaluate(() => localStorage.getItem('kivo_pet_skin_v1'))))),
  await pet.getAttribute('.kivo-pet-box', 'data-skin'),
];

/** Waits until none of `pages` shows a keeping notice any more (the run answered them again). */
async function untilNoNotice(pages) {
  for (const page of pages) {
    await until(async () => (await noticeText(page)) === '', async () => `the notice to go, it says ${JSON.stringify(await noticeText(page))}`, 45_000);
  }
}

/** Waits until each of `pages` says that its changes wait. */
async function untilWaiting(pages) {
  for (const page of pages) {
    let shown = '';
    await until(async () => waiting.test(shown = await noticeText(page)), () => `the notice that the changes wait, it says ${JSON.stringify(shown)}`);
    assert.doesNotMatch(shown, lost);
  }
}

describe('the browser storage of a run', () => {
  it('holds none of the user\'s text once the run is over, for a reloaded tab of another program', async () => {
    const { dirs, port, running, browser } = await runInUse();
    const { panel, settings } = await useAsUsual(browser, running, dirs);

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
      assert.deepEqual(usersTextsIn(left), [], `the user's text stayed in the origin's storage: ${left}`);
    }
    // The tab that was not reloaded still holds what the user typed and chose.
    await panel.locator('.kivo-role-pill[data-role^="custom_"]', { hasText: ROLE_NAME }).waitFor();
  });

  it('holds none of the user\'s text when every tab closed before the run stopped', async () => {
    const { dirs, port, running, browser } = await runInUse();
    const { panel, settings, pet } = await useAsUsual(browser, running, dirs);
    await untilKept(dirs, 'kivo_custom_personas_v2', (await panel.evaluate(() => localStorage.getItem('kivo_custom_personas_v2'))));
    for (const page of [panel, settings, pet]) await page.close();
    await running.stop();

    const holder = await holdPortWithPlainPage(port, DUMPING_PAGE);
    cleanups.push(() => holder.stop());
    const old = await browser.newPage();
    await old.goto(`${running.base}/optimizer.html`);
    const dump = await old.locator('#dump').filter({ hasText: 'holder-mark' }).textContent();
    assert.deepEqual(usersTextsIn(dump), [], `the user's text stayed in the origin's storage: ${dump}`);
    assert.deepEqual(Object.keys(JSON.parse(dump).local), ['holder-mark'], dump);
    assert.deepEqual(JSON.parse(dump).databases, {}, dump);
  });

  it('keeps everything through a short outage, and says meanwhile that the changes wait', async () => {
    // The tabs reach the program through a tunnel of the test's own (Chromium sends the pages' name
    // to 127.0.0.2, where it listens), which the test cuts for a few seconds.
    const { dirs, port, running, browser } = await runInUse(['--host-resolver-rules=MAP *.localhost 127.0.0.2']);
    const way = await tunnel('127.0.0.2', port);
    cleanups.push(() => way.cut());
    const { panel, settings, pet } = await useAsUsual(browser, running, dirs);

    await way.cut();
    await untilWaiting([panel, settings]);
    // A change made meanwhile waits in the tab, and the other tabs show it at once.
    await settings.click('[data-testid="settings-tab-pet"]');
    await settings.click('[data-testid="skin-jinli"]');
    await until(async () => (await skinsShown([panel, settings], pet)).every((skin) => skin === 'jinli'), 'every tab to show the new skin');
    assert.match(await noticeText(settings), waiting);
    // An outage of a few seconds, as a cut tunnel makes: the time is the scenario's, nothing waits on it.
    await new Promise((done) => setTimeout(done, 6000));
    await way.open();

    await untilNoNotice([panel, settings]);
    await untilKept(dirs, 'kivo_pet_skin_v1', 'jinli');
    assert.deepEqual(await skinsShown([panel, settings], pet), ['jinli', 'jinli', 'jinli']);
    assert.deepEqual(usersTextsIn(await originStorage(panel)), []);
    // And the tabs go on: a role added now is stored by the program.
    await addRole(panel, 'Afterward', 'Rules after the outage');
    await until(async () => {
      const roles = (await invokeOn(running, 'get_user_preferences')).value.preferences.clientProfile?.customPersonas ?? [];
      return roles.some((role) => role.labelEn === 'Afterward') && roles.some((role) => role.labelEn === ROLE_NAME);
    }, 'both roles to be stored');
  });

  it('keeps the write made last when several tabs write in turn during an outage', async () => {
    const { dirs, port, running, browser } = await runInUse(['--host-resolver-rules=MAP *.localhost 127.0.0.2']);
    const way = await tunnel('127.0.0.2', port);
    cleanups.push(() => way.cut());
    await signIn(browser, running);
    const tabs = [await openPanel(browser, running), await openPanel(browser, running), (await openSettingsHub(browser, running)).page];
    const pet = await browser.newPage();
    await pet.goto(`${running.base}/pet.html`);
    await pet.waitForSelector('.kivo-pet-box[data-skin]');

    await way.cut();
    await untilWaiting(tabs);
    const skins = ['jinli', 'qingci', 'classic', 'jinli', 'classic', 'qingci', 'jinli', 'qingci'];
    for (const [turn, skin] of skins.entries()) {
      await tabs[turn % tabs.length].evaluate((value) => localStorage.setItem('kivo_pet_skin_v1', value), skin);
      await new Promise((done) => setTimeout(done, 30));
    }
    await way.open();

    await untilNoNotice([...tabs, pet]);
    await untilKept(dirs, 'kivo_pet_skin_v1', 'qingci');
    await until(async () => (await skinsShown(tabs, pet)).every((skin) => skin === 'qingci'),
      async () => `every tab to show the last skin, they show ${await skinsShown(tabs, pet)}`);
    const opened = await openPanel(browser, running);
    assert.equal(await opened.evaluate(() => localStorage.getItem('kivo_pet_skin_v1')), 'qingci');
    assert.doesNotMatch(await originStorage(opened), /qingci|jinli|classic/);
  });

  it('keeps a later write over the older one of a tab the browser froze across the end of an outage', async () => {
    const { dirs, port, running, browser } = await runInUse(['--host-resolver-rules=MAP *.localhost 127.0.0.2']);
    const way = await tunnel('127.0.0.2', port);
    cleanups.push(() => way.cut());
    await signIn(browser, running);
    const frozen = await openPanel(browser, running);
    const other = await openPanel(browser, running);

    await way.cut();
    await untilWaiting([frozen, other]);
    await frozen.evaluate(() => localStorage.setItem('kivo_pet_skin_v1', 'qingci'));
    // Frozen as the browser freezes a tab: no script of it runs (its timers, messages and events
    // wait) until it wakes.
    const lifecycle = await browser.newCDPSession(frozen);
    await lifecycle.send('Debugger.enable');
    await lifecycle.send('Page.setWebLifecycleState', { state: 'frozen' });
    await lifecycle.send('Debugger.pause');
    await way.open();
    await untilNoNotice([other]);
    await other.evaluate(() => localStorage.setItem('kivo_pet_skin_v1', 'jinli'));
    await untilKept(dirs, 'kivo_pet_skin_v1', 'jinli');

    await lifecycle.send('Debugger.resume');
    await lifecycle.send('Page.setWebLifecycleState', { state: 'active' });
    await lifecycle.send('Debugger.disable');
    await untilNoNotice([frozen]);
    // The woken tab's own writes went (its notice is gone): the later one still stands everywhere.
    const opened = await openPanel(browser, running);
    await until(async () => (await Promise.all([frozen, other, opened].map((page) => page.evaluate(() => localStorage.getItem('kivo_pet_skin_v1')))))
      .every((skin) => skin === 'jinli'), 'every tab to show the later skin');
    assert.equal(keptPageStorage(dirs).local.kivo_pet_skin_v1, 'jinli');
  });
});
