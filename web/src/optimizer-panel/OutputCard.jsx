// The result: copy button, triage summary, lost must-keep tokens with the append button, the text.
import { Check, Copy } from 'lucide-react';

export function OutputCard({ texts, locale, output, generating, copied, triage, missing, onCopy, onAppend }) {
  const joiner = locale === 'en' ? ', ' : '、';
  return (
    <section className="kivo-output-card" aria-live="polite" aria-busy={generating}>
      <div className="kivo-output-head">
        <span className="kivo-output-label">{texts.outputLabel}</span>
        <button
          type="button"
          className={`kivo-copy-btn${copied ? ' is-copied' : ''}`}
          title={texts.copyHoldAltTip}
          disabled={generating || output.trim() === ''}
          onClick={onCopy}
        >
          {copied ? <Check size={12} /> : <Copy size={12} />}
          {copied ? texts.copiedBtn : texts.copyBtn}
        </button>
      </div>
      {triage?.intent && (
        <div className="kivo-triage-bar">
          {texts.triageSummaryPrefix}
          {triage.intent}
          {triage.ambiguities && (
            <span className="kivo-triage-ambiguity">
              {texts.triageAmbiguityPrefix}
              {triage.ambiguities}
            </span>
          )}
        </div>
      )}
      {!generating && missing.length > 0 && (
        <div className="kivo-fidelity-bar">
          <span>
            {texts.fidelityMissingPrefix}
            {missing.map((token) => `\`${token}\``).join(joiner)}
          </span>
          <button type="button" className="kivo-fidelity-append" onClick={onAppend}>
            {texts.fidelityAppendBtn}
          </button>
        </div>
      )}
      <div className="kivo-output-text">{output === '' ? (locale === 'en' ? 'Generating…' : '正在生成…') : output}</div>
    </section>
  );
}
