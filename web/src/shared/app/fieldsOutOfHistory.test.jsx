// No form control of the pages may have its text kept in the tab's history (from where the browser
// puts it into whatever document it later loads at that address): every control carries
// autocomplete="off" from the moment it is in the document, however and whenever it got there.
import { act, useState } from 'react';
import { createPortal } from 'react-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { keepFieldsOutOfHistory } from './fieldsOutOfHistory.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';

const controls = () => [...document.querySelectorAll('input, textarea, select')];
const unmarked = () => controls().filter((control) => control.getAttribute('autocomplete') !== 'off')
  .map((control) => control.outerHTML);

let cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  cleanups = [];
  document.body.replaceChildren();
});

// A view that shows its fields only once opened, deep in the tree, in a portal and with its own
// autocomplete asked for, as later fields might.
let open;
function LateFields() {
  const [shown, setShown] = useState(false);
  open = () => setShown(true);
  if (!shown) return <button type="button">open</button>;
  return (
    <section>
      <div><label>Name<input type="text" /></label></div>
      <textarea autoComplete="on" />
      <input type="password" />
      <input type="search" />
      <input type="url" />
      <input type="file" hidden />
      <select><option>a</option></select>
      {createPortal(<textarea className="in-portal" />, document.body)}
    </section>
  );
}

describe('keepFieldsOutOfHistory', () => {
  it('marks the controls already there and every one added later, whatever added it', async () => {
    document.body.innerHTML = '<textarea class="first"></textarea><input>';
    const stop = keepFieldsOutOfHistory();
    cleanups.push(stop);
    expect(unmarked()).toEqual([]);

    const { root, teardown } = mountTestRoot();
    cleanups.push(teardown);
    await act(async () => root.render(<LateFields />));
    await act(async () => open());
    expect(document.querySelector('.in-portal')).not.toBeNull();
    expect(controls()).toHaveLength(10);
    expect(unmarked()).toEqual([]);

    // A script that builds fields itself, nested in markup it adds at once.
    const block = document.createElement('div');
    block.innerHTML = '<p><input name="later"><textarea></textarea></p>';
    document.body.append(block);
    await Promise.resolve();
    expect(unmarked()).toEqual([]);
  });

  it('is what every page mounts with', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const { mountPage } = await import('./mountPage.jsx');
    await act(async () => mountPage(<LateFields />));
    await act(async () => open());
    expect(controls().length).toBeGreaterThan(0);
    expect(unmarked()).toEqual([]);
  });
});
