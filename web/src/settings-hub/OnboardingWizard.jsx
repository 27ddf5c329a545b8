// The three-step first-run guide: model key, typing sound, perching. Each step's controls store
import './settings.css';
// their own settings; the wizard only moves between them and ends with skip or finish.
import { useState } from 'react';
import { ChevronRight } from 'lucide-react';

/** `steps`: the three step contents, in order. */
export function OnboardingWizard({ texts, steps, onSkip, onComplete }) {
  const [step, setStep] = useState(0);
  const last = steps.length - 1;
  return (
    <div className="kivo-onboarding-shell" data-testid="onboarding-wizard">
      <div className="kivo-onboarding-top">
        <div className="kivo-onboarding-steps" role="tablist" aria-label={texts.onboardingTitle}>
          {steps.map((_, index) => {
            const state = index === step ? ' is-active' : index < step ? ' is-done' : '';
            return (
              <button
                key={index}
                type="button"
                role="tab"
                aria-selected={index === step}
                className={`kivo-onboarding-dot${state}`}
                onClick={() => setStep(index)}
              >
                {index + 1}
              </button>
            );
          })}
        </div>
        <button type="button" className="kivo-link-btn" data-testid="onboarding-skip" onClick={onSkip}>
          {texts.onboardingSkipBtn}
        </button>
      </div>
      <div className="kivo-onboarding-card" data-step={step}>{steps[step]}</div>
      <div className="kivo-onboarding-footer">
        {step > 0 ? (
          <button type="button" className="kivo-mini-btn" onClick={() => setStep(step - 1)}>{texts.onboardingPrevBtn}</button>
        ) : (
          <span aria-hidden="true" />
        )}
        {step < last ? (
          <button type="button" className="kivo-mini-btn is-primary kivo-onboarding-next-btn" onClick={() => setStep(step + 1)}>
            {texts.onboardingNextBtn} <ChevronRight size={12} aria-hidden="true" />
          </button>
        ) : (
          <button
            type="button"
            className="kivo-mini-btn is-primary kivo-onboarding-next-btn"
            data-testid="onboarding-finish"
            onClick={onComplete}
          >
            {texts.onboardingFinishBtn}
          </button>
        )}
      </div>
    </div>
  );
}
