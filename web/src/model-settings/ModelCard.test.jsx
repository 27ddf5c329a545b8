import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { INTERNALS_KEY } from '../shared/app/isInsideApp.js';
import { settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { ModelCard, useConnectionTest } from './ModelCard.jsx';

let container;
let root;
let teardown;
// The card's test runs the native command path; the browser path has its own tests.
beforeEach(() => {
  window[INTERNALS_KEY] = {};
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => {
  teardown();
  delete window[INTERNALS_KEY];
});

function Harness({ initial, invoke, onChange }) {
  const [settings, setSettings] = useState(initial);
  const test = useConnectionTest(invoke);
  return (
    <ModelCard
      settings={settings}
      locale="en"
      texts={UiDictionary.en}
      test={test}
      onChangeSettings={(patch, options) => {
        onChange(patch, options);
        setSettings((s) => ({ ...s, ...patch }));
      }}
    />
  );
}

const status = () => container.querySelector('.kivo-conn-status');
const button = () => container.querySelector('.kivo-model-card header button');

describe('model card', () => {
  it('tests the connection and shows the result with its class', async () => {
    let answer;
    const invoke = vi.fn(() => new Promise((resolve, reject) => { answer = { resolve, reject }; }));
    const initial = { providerMode: 'custom', customBaseUrl: 'http://h/v1', customModelName: 'm', customApiKey: 'k', deepseekApiKey: '' };
    await act(async () => root.render(<Harness initial={initial} invoke={invoke} onChange={() => {}} />));
    await act(async () => button().click());
    expect(button().textContent).toBe('Testing…');
    expect(button().disabled).toBe(true);
    await act(async () => {
      answer.reject('Connection timed out (8s).');
      await settle();
    });
    expect(status().className).toBe('kivo-conn-status is-err');
    expect(status().textContent).toBe('Connection timed out (8s).');
    await act(async () => button().click());
    await act(async () => {
      answer.resolve({ ok: true, latencyMs: 7, message: 'Connected (7 ms)' });
      await settle();
    });
    expect(status().className).toBe('kivo-conn-status is-ok');
  });

  it('switches provider at once and marks typed fields for a delayed save', async () => {
    const onChange = vi.fn();
    await act(async () => root.render(<Harness initial={{ providerMode: 'deepseek', deepseekApiKey: '' }} invoke={vi.fn()} onChange={onChange} />));
    expect(container.querySelector('.kivo-field-label').textContent).toBe('API Key (deepseek-flash)');
    await act(async () => container.querySelectorAll('[role="tab"]')[1].click());
    expect(onChange).toHaveBeenCalledWith({ providerMode: 'custom' }, undefined);
    expect([...container.querySelectorAll('.kivo-field-label')].map((l) => l.textContent)).toEqual(['Model ID', 'Base URL', 'API Key']);
  });
});
