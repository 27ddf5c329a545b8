// The onboarding's first step: the model card's fields and connection test under the step title.
import { ConnectionStatus, ModelFields } from '../model-settings/ModelCard.jsx';

export function ModelStep({ settings, locale, texts, test, onChangeSettings }) {
  return (
    <section className="kivo-onboarding-card" data-testid="onboarding-model-step">
      <header className="kivo-settings-card-head">
        <span className="kivo-settings-card-title">{texts.onboardingStep1Title}</span>
        <button type="button" className="kivo-chip-btn" disabled={test.testing} onClick={() => test.run(settings, locale, texts)}>
          {test.testing ? texts.testingConnBtn : texts.testConnBtn}
        </button>
      </header>
      <p className="kivo-helper-note">{texts.onboardingStep1Desc}</p>
      <ModelFields settings={settings} texts={texts} onChangeSettings={onChangeSettings} />
      <ConnectionStatus result={test.result} />
      <p className="kivo-onboarding-security-note">{texts.onboardingKeychainNote}</p>
    </section>
  );
}
