// A headless page the program refuses its events (a full shared stream) says so in the page's
// language, and stops saying it once the program takes it.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { EventsNotice } from './EventsNotice.jsx';
import { UiDictionary } from '../i18n/UiDictionary.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';

let container;
let root;
let teardown;
let refusal;
beforeEach(() => {
  refusal = null;
  window.__KIVO_INTERNALS__ = { transport: 'headless', eventsTrouble: () => refusal };
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(async () => {
  await teardown();
  delete window.__KIVO_INTERNALS__;
});

const notice = () => container.querySelector('[data-testid="events-notice"]');
const told = (next) => act(async () => {
  refusal = next;
  window.dispatchEvent(new Event('kivo:events'));
});

describe('EventsNotice', () => {
  it.each(['en', 'zh-CN'])('tells in %s that the page gets no events, with the reason, until it does', async (locale) => {
    const texts = UiDictionary[locale];
    await act(async () => root.render(<EventsNotice texts={texts} />));
    expect(notice()).toBeNull();
    await told('too many pages share this event stream');
    expect(notice().getAttribute('role')).toBe('alert');
    expect(notice().textContent).toBe(`${texts.eventsRefusedHint} (too many pages share this event stream)`);
    await told(null);
    expect(notice()).toBeNull();
  });
});
