// The result: copy button, triage summary, lost must-keep tokens with the append button, the text.
import { memo } from 'react';
import { Check, Copy } from 'lucide-react';
import { altKeyName } from '../shared/i18n/keyNames.js';

// One block per paragraph (its blank line kept at its end), so a streamed piece relays out only the
// last paragraph instead of the whole answer.
function splitParagraphs(text) {
  const blocks = [];
  let start = 0;
  for (let end = text.indexOf('\n\n'); end >= 0; end = text.indexOf('\n\n', start)) {
    blocks.push(text.slice(start, end + 2));
    start = end + 2;
  }
  if (start < text.length) blocks.push(text.slice(start));
  return blocks;
}

const Paragraph = memo(function Paragraph({ text }) {
  return <div className="kivo-output-paragraph">{text}</div>;
});

function Paragraphs({ text }) {
  return splitParagraphs(text).map((block, index) => <Paragraph key={index} text={block} />);
}

export function OutputCard({ texts, locale, output, generating, copied, triage, missing, onCopy, onAppend }) {
  const joiner = locale === 'en' ? ', ' : '、';
  return (
    <section className="kivo-output-card" aria-live="polite" aria-busy={generating}>
      <div className="kivo-output-head">
        <span className="kivo-output-label">{texts.outputLabel}</span>
        <button
          type="button"
          className={`kivo-copy-btn${copied ? ' is-copied' : ''}`}
          title={texts.copyHoldAltTip(altKeyName())}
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
      <div className="kivo-output-text">
        {output === '' ? (locale === 'en' ? 'Generating…' : '正在生成…') : <Paragraphs text={output} />}
      </div>
    </section>
  );
}
