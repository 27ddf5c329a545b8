// The scene rehearsal: pick a scene and a line, and watch a small copy of Kivo perform each
// reaction the configuration allows for it, even while activity reactions are off.
import { useEffect, useMemo, useState } from 'react';
import { ChevronRight, RotateCcw } from 'lucide-react';
import { SCENES } from '../../companion-config/schema.js';
import { KivoCharacter } from '../render/KivoCharacter.jsx';
import { previewTake, sceneRows } from './previewTake.js';

export function CompanionPreview({ profile, locale, activeExpert, texts, skin = 'classic' }) {
  const [scene, setScene] = useState('arrive');
  const [lineIndex, setLineIndex] = useState(0);
  const [reactionIndex, setReactionIndex] = useState(0);
  const [serial, setSerial] = useState(1);
  const [cancelSerial, setCancelSerial] = useState(0);

  const rows = useMemo(() => sceneRows(profile, scene), [profile, scene]);
  const row = rows[Math.min(lineIndex, rows.length - 1)] ?? null;
  const reactions = row?.reactions ?? [];
  const rule = reactions[Math.min(reactionIndex, reactions.length - 1)] ?? null;
  const take = useMemo(() => (rule ? previewTake(rule, profile, scene, serial) : null), [rule, profile, scene, serial]);

  // A changed scene, line or reaction is a new take even where the indices stay the same.
  useEffect(() => {
    if (lineIndex >= rows.length && rows.length) setLineIndex(0);
    if (reactionIndex >= reactions.length && reactions.length) setReactionIndex(0);
    setSerial((n) => n + 1);
  }, [profile, locale, scene, lineIndex, reactionIndex, row?.line.id, rule?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const chooseScene = (value) => {
    setScene(value);
    setLineIndex(0);
    setReactionIndex(0);
  };
  const chooseLine = (index) => {
    setLineIndex(index);
    setReactionIndex(0);
  };
  const replay = () => {
    setCancelSerial((n) => n + 1);
    setSerial((n) => n + 1);
  };

  const name = profile?.persona?.name?.[locale] ?? 'Kivo';
  const lineText = row?.line.text?.[locale] ?? '';
  const perched = take && take.state !== 'offWall';
  return (
    <div className="kivo-preview-body">
      <p className="kivo-helper-note">{texts.hint}</p>
      <div className="kivo-preview-controls">
        <label className="kivo-preview-field">
          <span>{texts.scene}</span>
          <select value={scene} onChange={(e) => chooseScene(e.target.value)}>
            {SCENES.map((id) => <option key={id} value={id}>{texts.scenes?.[id] ?? id}</option>)}
          </select>
        </label>
        <label className="kivo-preview-field">
          <span>{texts.line}</span>
          <select value={Math.min(lineIndex, Math.max(0, rows.length - 1))} onChange={(e) => chooseLine(Number(e.target.value))}>
            {rows.map((r, i) => (
              <option key={r.line.id} value={i}>{`${i + 1}/${rows.length} · ${texts.lengths?.[r.line.length] ?? r.line.length}`}</option>
            ))}
          </select>
        </label>
      </div>
      <div className="kivo-preview-take">
        <div className={`kivo-preview-figure${perched ? ' has-ledge' : ''}`} data-preview-state={take?.state ?? 'offWall'}>
          <div className={`kivo-preview-scale${perched ? ' is-perched' : ''}`}>
            {take && (
              <KivoCharacter
                interactive={false}
                skin={skin}
                motionState={take.motion}
                wallPose={take.wallPose}
                ambient={take.ambient}
                cancelSerial={cancelSerial}
                expression={rule.emotion}
                activeExpert={activeExpert}
              />
            )}
          </div>
        </div>
        <div className="kivo-preview-caption" lang={locale}>
          <span className="kivo-preview-speaker">{name}</span>
          <p className="kivo-preview-line" aria-live="polite" aria-atomic="true">{lineText}</p>
          {rule && (
            <p className="kivo-preview-performance">
              <span>{texts.expression} → {texts.emotions?.[rule.emotion] ?? rule.emotion}</span>
              <span>{texts.action} → {texts.poses?.[take.poseName] ?? take.poseName} · {texts.gestures?.[rule.gesture] ?? rule.gesture}</span>
            </p>
          )}
        </div>
      </div>
      <div className="kivo-preview-actions">
        <button type="button" className="kivo-mini-btn" onClick={replay}>
          <RotateCcw size={12} aria-hidden="true" /> {texts.replay}
        </button>
        {reactions.length > 1 && (
          <button type="button" className="kivo-mini-btn" onClick={() => setReactionIndex((i) => (i + 1) % reactions.length)}>
            {texts.nextAction}
          </button>
        )}
        <button
          type="button"
          className="kivo-mini-btn"
          disabled={rows.length < 2}
          onClick={() => chooseLine((lineIndex + 1) % rows.length)}
        >
          {texts.next} <ChevronRight size={12} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

export default CompanionPreview;
