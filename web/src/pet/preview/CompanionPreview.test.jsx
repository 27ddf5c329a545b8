import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILTIN_COMPANION_PROFILE } from '../../companion-config/builtinProfile.js';
import { UiDictionary } from '../../shared/i18n/UiDictionary.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';

// The character is replaced by a stand-in that remembers what it was asked to perform.
const performed = vi.hoisted(() => []);
vi.mock('../render/KivoCharacter.jsx', () => ({
  KivoCharacter: (props) => {
    performed.push(props);
    return null;
  },
}));
const { CompanionPreview } = await import('./CompanionPreview.jsx');

let container;
let root;
let teardown;
beforeEach(() => {
  performed.length = 0;
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

const takeSerial = () => {
  const last = performed.at(-1);
  return last.wallPose?.serial ?? last.ambient?.serial;
};
const select = (index) => container.querySelectorAll('select')[index];
const choose = (index, value) => act(async () => {
  const el = select(index);
  el.value = value;
  el.dispatchEvent(new Event('change', { bubbles: true }));
});

describe('CompanionPreview', () => {
  it('starts a new take (serial + 1) on every scene change, also when line and reaction stay first', async () => {
    await act(async () => root.render(
      <CompanionPreview profile={BUILTIN_COMPANION_PROFILE} locale="en" activeExpert="software_architect" texts={UiDictionary.en.companionPreview} />,
    ));
    const first = takeSerial();
    expect(first).toEqual(expect.any(Number));
    await choose(0, 'tap');
    expect(performed.at(-1).wallPose).not.toBeNull(); // a perched take, whose cue carries the serial
    expect(takeSerial()).toBe(first + 1);
    await choose(0, 'run');
    expect(takeSerial()).toBe(first + 2);
  });
});
