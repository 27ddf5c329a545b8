// The onboarding's first step: the model card under the step's title, with its description and the
// note on where the keys are kept.
import { ModelCard } from '../model-settings/ModelCard.jsx';

export function ModelStep({ texts, ...card }) {
  return (
    <ModelCard
      {...card}
      texts={texts}
      className="kivo-onboarding-card"
      testId="onboarding-model-step"
      title={texts.onboardingStep1Title}
      intro={<p className="kivo-helper-note">{texts.onboardingStep1Desc}</p>}
      note={<p className="kivo-onboarding-security-note">{texts.onboardingKeychainNote}</p>}
    />
  );
}
