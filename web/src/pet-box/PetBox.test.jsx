import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { PetBox } from './PetBox.jsx';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { mountTestRoot } from '../test-support/reactRoot.js';

let container;
let root;
let teardown;
beforeEach(async () => {
  localStorage.clear();
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

const box = () => container.querySelector('.kivo-pet-box');
const send = (message) => act(async () => crossWindowBus.emit(message));

describe('pet box in a plain browser', () => {
  it('shows the first idle frame of the stored skin and follows skin and locale messages', async () => {
    localStorage.setItem('kivo_pet_skin_v1', 'qingci');
    await act(async () => root.render(<PetBox />));
    expect(container.querySelector('img').getAttribute('src')).toBe('/sprites/skins/qingci/idle_loop.webp');

    await send({ type: 'PET_SKIN_CHANGED', skinId: 'classic' });
    expect(container.querySelector('img').getAttribute('src')).toBe('/sprites/idle_loop.webp');
    await send({ type: 'LOCALE_CHANGED' });
    expect(box().dataset.locale).toBe('zh-CN');
    await send({ type: 'LOCALE_CHANGED', locale: 'en' });
    expect(box().dataset.locale).toBe('en');
  });

  it("speaks the panel's moments in the current locale and hides the bubble when the panel closes", async () => {
    await act(async () => root.render(<PetBox />));
    await send({ type: 'OPTIMIZER_DONE', activeExpert: 'software_architect' });
    expect(container.querySelector('.kivo-pet-bubble').textContent).toBe('✦ 优化完成！');
    await send({ type: 'LOCALE_CHANGED', locale: 'en' });
    await send({ type: 'OPTIMIZER_COPIED' });
    expect(container.querySelector('.kivo-pet-bubble').textContent).toBe('✦ Copied to clipboard~');
    await send({ type: 'OPTIMIZER_CLOSED' });
    expect(container.querySelector('.kivo-pet-bubble')).toBeNull();
    await send({ type: 'COMPANION_GREET_FLASH' });
    expect(container.querySelector('.kivo-pet-bubble')).toBeNull();
  });

  it('draws a stand-in when the sheet cannot be loaded, and asks for the panel on the bus when clicked', async () => {
    await act(async () => root.render(<PetBox />));
    await act(async () => container.querySelector('img').dispatchEvent(new Event('error')));
    expect(container.querySelector('.kivo-pet-standin')).not.toBeNull();

    const heard = [];
    const unsubscribe = crossWindowBus.subscribe((message) => heard.push(message.type));
    await act(async () => box().click());
    unsubscribe();
    expect(heard).toEqual(['OPTIMIZER_TOGGLE']);
  });
});
