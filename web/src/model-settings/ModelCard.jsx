// The model card of the settings hub and the onboarding's model step: provider tabs, fields and the
// connection test.
import { useState } from 'react';
import { HOSTED_MODEL } from '../shared/storage/modelSettings.js';
import { testModelConnection } from './connectionTest.js';
import { TextField } from './TextField.jsx';

/**
 * The connection test's state: {testing, result, run, clear}. `stored`: the stored record's model
 * settings, whose keys the test names rather than sends.
 */
export function useConnectionTest(invoke, stored) {
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState(null);
  const run = async (settings, locale, texts) => {
    setTesting(true);
    setResult(null);
    try {
      setResult(await testModelConnection(settings, locale, texts, invoke, { stored }));
    } finally {
      setTesting(false);
    }
  };
  return { testing, result, run, clear: () => setResult(null) };
}

function ConnectionStatus({ result }) {
  if (!result) return null;
  return <div className={`kivo-conn-status ${result.ok ? 'is-ok' : 'is-err'}`}>{result.message}</div>;
}

/** The provider tabs and fields; `onChangeSettings(patch, {typing})` merges a change. */
function ModelFields({ settings, texts, onChangeSettings }) {
  const custom = settings.providerMode === 'custom';
  const typed = (key) => (value) => onChangeSettings({ [key]: value }, { typing: true });
  return (
    <>
      <div className="kivo-segmented" role="tablist">
        {[
          ['deepseek', texts.modeDeepseekLabel],
          ['custom', texts.modeCustomLabel],
        ].map(([mode, label]) => (
          <button
            type="button"
            role="tab"
            key={mode}
            aria-selected={settings.providerMode === mode}
            className={`kivo-segmented-btn${settings.providerMode === mode ? ' is-active' : ''}`}
            onClick={() => onChangeSettings({ providerMode: mode })}
          >
            {label}
          </button>
        ))}
      </div>
      {custom ? (
        <>
          <TextField
            label={texts.modelNameLabel}
            value={settings.customModelName}
            placeholder={texts.customModelPlaceholder}
            onChange={typed('customModelName')}
          />
          <TextField
            label={texts.apiBaseUrlLabel}
            value={settings.customBaseUrl}
            placeholder={texts.customBaseUrlPlaceholder}
            onChange={typed('customBaseUrl')}
          />
          <TextField label="API Key" type="password" value={settings.customApiKey} placeholder={texts.apiKeyPlaceholder} onChange={typed('customApiKey')} />
        </>
      ) : (
        <TextField
          label={`API Key (${HOSTED_MODEL})`}
          type="password"
          value={settings.deepseekApiKey}
          placeholder={texts.apiKeyPlaceholder}
          onChange={typed('deepseekApiKey')}
        />
      )}
    </>
  );
}

/**
 * The model card: a head with the title and the connection test button, the provider fields and
 * the test's status. The hub shows it as is; the onboarding's first step gives its own title, an
 * `intro` under the head and a `note` at the end. `test` comes from useConnectionTest.
 */
export function ModelCard({ settings, locale, texts, test, onChangeSettings, title, className = 'kivo-settings-card kivo-model-card', testId, intro, note }) {
  return (
    <section className={className} data-testid={testId}>
      <header className="kivo-settings-card-head">
        <span className="kivo-settings-card-title">{title ?? texts.apiSettingsTitle}</span>
        <button type="button" className="kivo-chip-btn" disabled={test.testing} onClick={() => test.run(settings, locale, texts)}>
          {test.testing ? texts.testingConnBtn : texts.testConnBtn}
        </button>
      </header>
      {intro}
      <ModelFields settings={settings} texts={texts} onChangeSettings={onChangeSettings} />
      <ConnectionStatus result={test.result} />
      {note}
    </section>
  );
}
