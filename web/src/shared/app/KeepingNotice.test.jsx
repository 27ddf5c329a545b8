// A headless page whose storage writes the program does not take says so, in the page's language,
// and stops saying it once they get through again; a refused write stays told.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { KeepingNotice } from './KeepingNotice.jsx';
import { UiDictionary } from '../i18n/UiDictionary.js';
import { reportKeepingTrouble } from '../storage/keepingTrouble.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';

let container;
let root;
let teardown;
let trouble;
beforeEach(() => {
  trouble = null;
  window.__KIVO_INTERNALS__ = { transport: 'headless', keepingTrouble: () => trouble };
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(async () => {
  await teardown();
  delete window.__KIVO_INTERNALS__;
});

const notice = () => container.querySelector('[data-testid="keeping-notice"]');
const told = (next) => act(async () => {
  trouble = next;
  window.dispatchEvent(new Event('kivo:keeping'));
});

describe('KeepingNotice', () => {
  it.each(['en', 'zh-CN'])('tells what is not kept in %s and clears once writes get through', async (locale) => {
    const texts = UiDictionary[locale];
    await act(async () => root.render(<KeepingNotice texts={texts} />));
    expect(notice()).toBeNull();
    await told({ failing: 'HTTP 503', refused: null });
    expect(notice().getAttribute('role')).toBe('alert');
    expect(notice().textContent).toBe(`${texts.keepingFailingHint} (HTTP 503)`);
    await told(null);
    expect(notice()).toBeNull();
    await told({ failing: null, refused: 'the custom art would pass 7 MiB' });
    expect(notice().textContent).toBe(`${texts.keepingRefusedHint} (the custom art would pass 7 MiB)`);
  });

  it('shows what the page was told before it mounted, and nothing outside the headless host', async () => {
    trouble = { failing: 'Failed to fetch', refused: null };
    await act(async () => root.render(<KeepingNotice texts={UiDictionary.en} />));
    expect(notice().textContent).toContain('Failed to fetch');
    window.__KIVO_INTERNALS__ = { transport: 'desktop' };
    await told(null);
    expect(notice()).toBeNull();
  });

  // Nothing answering may be a short outage: the changes still wait in the page then, and only a
  // run known to be over (a later run refuses the page, another program holds the address) lost them.
  it.each([
    ['en', /wait here and are kept if it answers again; reloading or closing this tab drops them/, /were not kept/],
    ['zh-CN', /暂存在这里.*重新加载或关闭此标签页会丢失/, /未被保存/],
  ])('in %s, tells changes that wait while nothing answers from changes lost to a run that is over', async (locale, waiting, lost) => {
    const texts = UiDictionary[locale];
    const lines = () => [...notice().querySelectorAll('p')].map((p) => p.textContent);
    await act(async () => root.render(<KeepingNotice texts={texts} />));
    await told({ failing: 'Failed to fetch', refused: null, ended: 'unreachable' });
    expect(lines()).toEqual([texts.keepingUnreachableHint, texts.keepingWaitingSignInHint]);
    expect(lines()[0]).toMatch(waiting);
    expect(notice().textContent).not.toMatch(lost);
    await told({ failing: 'Failed to fetch', refused: 'forbidden', ended: 'refused' });
    expect(lines()).toEqual([texts.keepingEndedHint, texts.keepingSignInHint]);
    expect(lines()[0]).toMatch(lost);
    // The run answered again: what waited got through, and the notice goes.
    await told({ failing: 'Failed to fetch', refused: null, ended: 'unreachable' });
    await told(null);
    expect(notice()).toBeNull();
    for (const hint of [texts.keepingSignInHint, texts.keepingWaitingSignInHint]) expect(hint).toContain('kivo-tovli --headless --announce');
  });

  it('tells a preferences save the page keeps retrying, until it gets through', async () => {
    await act(async () => root.render(<KeepingNotice texts={UiDictionary.en} />));
    await act(async () => reportKeepingTrouble('preferences', 'No space left on device'));
    expect(notice().textContent).toBe(`${UiDictionary.en.keepingFailingHint} (No space left on device)`);
    await act(async () => reportKeepingTrouble('preferences', null));
    expect(notice()).toBeNull();
  });
});
