// The word-pack editor: mount built-in and imported packs, import and export, pin own lines, and
// star or mute lines of the active pool.
import { useRef, useState } from 'react';
import { ArrowLeft, Download, Star, Trash2, Upload, VolumeX } from 'lucide-react';
import { BUILTIN_WORD_PACKS } from '../companion-config/packs/builtinPacks.js';
import { validateCompanionPack } from '../companion-config/pack.js';
import { EMOTIONS } from '../companion-config/schema.js';
import { FREQUENCIES, TIMING_GROUPS } from '../companion-config/overlay.js';
import {
  deleteCompanionPack, importCompanionPack, resetCompanionOverlay, saveCompanionOverlay,
} from '../companion-config/files.js';
import {
  exportPinnedLines, filterPool, importFeedback, lineLimit, localeKey, newPinnedLine, packFileName, toggled,
  withChanges,
} from './companionEdits.js';
import { FREQUENCY_LABELS, TIMING_GROUP_LABELS, companionTexts, label } from './companionTexts.js';
import { useSaveOutcome } from './useSaveOutcome.js';

function downloadJson(filename, value) {
  const blob = new Blob([`${JSON.stringify(value, null, 2)}\n`], { type: 'application/json' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

const codePoints = (text) => Array.from(text).length;

export function WordPackEditor({ bundle, locale, texts, onBack }) {
  const t = companionTexts(locale);
  const key = localeKey(locale);
  const overlay = bundle.overlay;
  const [draft, setDraft] = useState('');
  const [timingGroup, setTimingGroup] = useState('typing_flow');
  const [emotion, setEmotion] = useState('calm');
  const [frequency, setFrequency] = useState('normal');
  const [inputError, setInputError] = useState('');
  const [feedback, setFeedback] = useState('');
  const [group, setGroup] = useState('all');
  const [query, setQuery] = useState('');
  // The line whose save is on its way (it may wait for the run): it stays in the input until kept.
  const [adding, setAdding] = useState(null);
  const [notSaved, settle] = useSaveOutcome(t);
  const fileRef = useRef(null);

  const save = (changes) => settle(saveCompanionOverlay(withChanges(overlay, changes)));
  const packs = [...BUILTIN_WORD_PACKS, ...bundle.externalPacks.filter((p) => !BUILTIN_WORD_PACKS.some((b) => b.id === p.id))];
  const pool = filterPool(bundle.config.dialogue ?? [], group, query, locale);
  const pinnedIds = new Set(overlay.pinnedLines.map((line) => line.id));
  const emotionLabels = texts.companionPreview.emotions ?? {};

  const addLine = () => {
    if (adding !== null) return;
    const result = newPinnedLine(draft, { timingGroup, emotion, frequency }, locale, Date.now());
    if (result.error) {
      setInputError(result.error);
      return;
    }
    setInputError('');
    const typed = draft;
    setAdding(typed);
    save({ pinnedLines: [result.line, ...overlay.pinnedLines] }).then((kept) => {
      setAdding(null);
      if (kept) setDraft((now) => (now === typed ? '' : now));
    });
  };

  const importFile = async (file) => {
    try {
      const content = await file.text();
      const { pack, quarantine } = validateCompanionPack(content, file.name);
      if (!pack) {
        setFeedback(t.invalidPack + (quarantine[0]?.reason ?? t.invalidPackFallback));
        return;
      }
      await importCompanionPack(packFileName(pack.id), content);
      if (!overlay.activePackIds.includes(pack.id)) await saveCompanionOverlay(withChanges(overlay, { activePackIds: [...overlay.activePackIds, pack.id] }));
      setFeedback(importFeedback(pack, pack.dialogue.length, locale));
    } catch (error) {
      setFeedback(String(error?.message ?? error));
    } finally {
      if (fileRef.current) fileRef.current.value = '';
    }
  };

  const resetAll = () => {
    settle(resetCompanionOverlay()).then((kept) => kept && setFeedback(t.resetDone));
  };

  return (
    <section className="kivo-settings-card kivo-pack-editor" data-testid="word-pack-editor">
      <header className="kivo-settings-card-head">
        <button type="button" className="kivo-sfx-pill" onClick={onBack}><ArrowLeft size={10} aria-hidden="true" /> {t.back}</button>
        <span className="kivo-inline-btn-group">
          <button type="button" className="kivo-mini-btn is-compact" title={t.importTitle} onClick={() => fileRef.current?.click()}>
            <Upload size={10} aria-hidden="true" /> {t.importBtn}
          </button>
          <button
            type="button"
            className="kivo-mini-btn is-compact"
            title={t.exportTitle}
            onClick={() => downloadJson('my_kivo_lines.kivopack.json', exportPinnedLines(overlay.pinnedLines))}
          >
            <Download size={10} aria-hidden="true" /> {t.exportBtn}
          </button>
        </span>
        <input
          ref={fileRef}
          type="file"
          accept=".json,application/json"
          hidden
          data-testid="pack-file-input"
          onChange={(event) => event.target.files?.[0] && importFile(event.target.files[0])}
        />
      </header>
      {feedback && <p className="kivo-helper-note" role="status" data-testid="pack-feedback">{feedback}</p>}
      {notSaved && <p className="kivo-conn-status is-err" role="alert" data-testid="pack-not-saved">{notSaved}</p>}
      {bundle.quarantined.length > 0 && <p className="kivo-conn-status is-err">{t.quarantine(bundle.quarantined.length)}</p>}

      <div className="kivo-pack-section">
        <span className="kivo-switch-title">{t.packSection}</span>
        <span className="kivo-helper-note">{t.packHint}</span>
        {packs.map((pack) => {
          const active = overlay.activePackIds.includes(pack.id);
          return (
            <div key={pack.id} className={`kivo-pack-chip${active ? ' is-active' : ''}`}>
              <button type="button" className="kivo-pack-chip-main" aria-pressed={active} data-pack={pack.id}
                onClick={() => save({ activePackIds: toggled(overlay.activePackIds, pack.id) })}
              >
                <span>{active ? '✓ ' : '+ '}{pack.name[key]}</span>
                <span className="kivo-pack-count">{pack.dialogue.length}</span>
                {pack.description && <span className="kivo-helper-note">{pack.description[key]}</span>}
              </button>
              {!pack.builtin && (
                <button type="button" className="kivo-icon-btn is-danger" title={t.removePack} aria-label={t.removePack}
                  onClick={() => settle(deleteCompanionPack(packFileName(pack.id)))}
                >
                  <Trash2 size={11} />
                </button>
              )}
            </div>
          );
        })}
      </div>

      <div className="kivo-pack-composer">
        <div className="kivo-companion-row">
          <span className="kivo-switch-title">{t.composer}</span>
          <span className="kivo-helper-note">{codePoints(draft.trim())}/{lineLimit(locale)}</span>
        </div>
        <div className="kivo-inline-field">
          <input
            type="text"
            className="kivo-text-field"
            value={draft}
            placeholder={t.linePlaceholder}
            data-testid="pinned-line-input"
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') addLine();
            }}
          />
          <button type="button" className="kivo-mini-btn is-compact is-primary" disabled={adding !== null} aria-busy={adding !== null}
            data-testid="pinned-line-add" onClick={addLine}
          >
            {t.add}
          </button>
        </div>
        <div className="kivo-pack-selects">
          <select aria-label={t.timing} value={timingGroup} onChange={(event) => setTimingGroup(event.target.value)}>
            {TIMING_GROUPS.map((id) => <option key={id} value={id}>{label(TIMING_GROUP_LABELS[id], locale)}</option>)}
          </select>
          <select aria-label={texts.companionPreview.expression} value={emotion} onChange={(event) => setEmotion(event.target.value)}>
            {EMOTIONS.map((id) => <option key={id} value={id}>{emotionLabels[id] ?? id}</option>)}
          </select>
          <select aria-label={t.frequency} value={frequency} onChange={(event) => setFrequency(event.target.value)}>
            {FREQUENCIES.map((id) => <option key={id} value={id}>{label(FREQUENCY_LABELS[id], locale)}</option>)}
          </select>
        </div>
        {inputError && <p className="kivo-conn-status is-err" role="alert">{inputError}</p>}
      </div>

      <div className="kivo-pack-pool">
        <div className="kivo-companion-row">
          <span className="kivo-switch-title" data-testid="pool-heading">{t.pool(pool.total)}</span>
          {overlay.mutedLineIds.length > 0 && (
            <button type="button" className="kivo-link-btn" onClick={() => save({ mutedLineIds: [] })}>{t.unmute(overlay.mutedLineIds.length)}</button>
          )}
        </div>
        <input type="search" className="kivo-text-field" value={query} placeholder={t.search} onChange={(event) => setQuery(event.target.value)} />
        <div className="kivo-sfx-categories">
          {['all', ...TIMING_GROUPS].map((id) => (
            <button key={id} type="button" className={`kivo-sfx-chip${group === id ? ' is-active' : ''}`} aria-pressed={group === id} onClick={() => setGroup(id)}>
              {id === 'all' ? t.all : label(TIMING_GROUP_LABELS[id], locale)}
            </button>
          ))}
        </div>
        <ul className="kivo-pack-pool-list" data-testid="pool-list">
          {pool.rows.map((line) => {
            const pinned = pinnedIds.has(line.id);
            const starred = overlay.starredLineIds.includes(line.id);
            return (
              <li key={line.id} className="kivo-pack-pool-row">
                {pinned && <span className="kivo-pack-mine">{t.mine}</span>}
                <span className="kivo-pack-pool-text">{line.text?.[key]}</span>
                <button type="button" className={`kivo-icon-btn${starred ? ' is-starred' : ''}`} title={t.star} aria-label={t.star} aria-pressed={starred}
                  onClick={() => save({ starredLineIds: toggled(overlay.starredLineIds, line.id) })}
                >
                  <Star size={11} />
                </button>
                {pinned ? (
                  <button type="button" className="kivo-icon-btn is-danger" title={t.deleteLine} aria-label={t.deleteLine}
                    onClick={() => save({ pinnedLines: overlay.pinnedLines.filter((p) => p.id !== line.id) })}
                  >
                    <Trash2 size={11} />
                  </button>
                ) : (
                  <button type="button" className="kivo-icon-btn is-danger" title={t.muteLine} aria-label={t.muteLine}
                    onClick={() => save({ mutedLineIds: toggled(overlay.mutedLineIds, line.id) })}
                  >
                    <VolumeX size={11} />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      </div>
      <button type="button" className="kivo-link-btn kivo-pack-reset" onClick={resetAll}>{t.resetAll}</button>
    </section>
  );
}
