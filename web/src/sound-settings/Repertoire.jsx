// The piece chooser of the piano and music-box modes: now playing, search, categories, results.
import { useEffect, useRef, useState } from 'react';
import { Check, Play, Search, Shuffle, X } from 'lucide-react';
import { AUTO_CYCLE, PIECE_CATEGORIES, PIECE_COUNT, findPiece, pieceTitle, searchPieces } from './pianoCatalog.js';

const CATEGORY_LABELS = {
  all: ['', 'sfxCatAll'],
  lively: ['⚡ ', 'sfxCatLively'],
  serene: ['🌙 ', 'sfxCatSerene'],
  lyrical: ['🌸 ', 'sfxCatLyrical'],
  joyful: ['☀️ ', 'sfxCatJoyful'],
};

function nowPlayingText(texts, piece, locale) {
  if (piece === AUTO_CYCLE) return texts.sfxAutoCycleActiveDesc;
  const entry = findPiece(piece);
  if (!entry) return pieceTitle(piece, locale);
  return locale === 'en' ? `${entry.titleEn} · ${entry.composerEn}` : `${entry.titleZh} · ${entry.composerZh}`;
}

/** The search text and category live with the panel, so they survive switching tabs. */
export function useRepertoireFilter() {
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState('all');
  return { query, setQuery, category, setCategory };
}

export function Repertoire({ texts, locale, audio, handlers, filter, focusSignal = 0 }) {
  const { query, setQuery, category, setCategory } = filter;
  const inputRef = useRef(null);
  const results = searchPieces(query, category);
  const current = audio.pianoPiece || 'fur_elise';
  const en = locale === 'en';

  useEffect(() => {
    if (focusSignal <= 0) return undefined;
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [focusSignal]);

  const onKeyDown = (event) => {
    if (event.key === 'Enter' && results.length > 0) {
      event.preventDefault();
      handlers.selectPiece(results[0].id);
    }
  };

  return (
    <div className="kivo-sfx-repertoire">
      <div className="kivo-sfx-now-playing">
        <span className="kivo-sfx-now-dot" aria-hidden="true" />
        <span className="kivo-sfx-now-text" data-testid="sfx-now-playing">{nowPlayingText(texts, current, locale)}</span>
        <button type="button" className="kivo-sfx-pill" onClick={() => handlers.audition()}>
          <Play size={10} aria-hidden="true" /> {texts.sfxAuditionBtn}
        </button>
        <button
          type="button"
          className={`kivo-sfx-pill${current === AUTO_CYCLE ? ' is-active' : ''}`}
          aria-pressed={current === AUTO_CYCLE}
          onClick={() => handlers.toggleAutoCycle()}
        >
          <Shuffle size={10} aria-hidden="true" /> {texts.sfxAutoCycleShort}
        </button>
      </div>
      <div className="kivo-sfx-search">
        <Search size={12} aria-hidden="true" />
        <input
          ref={inputRef}
          type="search"
          value={query}
          placeholder={texts.sfxSearchPlaceholder}
          data-testid="sfx-search"
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {query !== '' ? (
          <button
            type="button"
            className="kivo-sfx-search-clear"
            aria-label={texts.clearBtn}
            title={texts.clearBtn}
            onClick={() => {
              setQuery('');
              inputRef.current?.focus();
            }}
          >
            <X size={11} aria-hidden="true" />
          </button>
        ) : (
          <span className="kivo-sfx-search-count">{results.length}/{PIECE_COUNT}</span>
        )}
      </div>
      <div className="kivo-sfx-categories">
        {PIECE_CATEGORIES.map((id) => (
          <button
            key={id}
            type="button"
            className={`kivo-sfx-chip${category === id ? ' is-active' : ''}`}
            aria-pressed={category === id}
            onClick={() => setCategory(id)}
          >
            {CATEGORY_LABELS[id][0]}{texts[CATEGORY_LABELS[id][1]]}
          </button>
        ))}
      </div>
      {results.length === 0 ? (
        <p className="kivo-sfx-empty">
          {texts.sfxEmptySearchHint}{' '}
          <button
            type="button"
            className="kivo-link-btn"
            onClick={() => {
              setQuery('');
              setCategory('all');
            }}
          >
            {texts.sfxResetFilterBtn}
          </button>
        </p>
      ) : (
        <ul className="kivo-sfx-results" role="listbox" aria-label={texts.sfxPianoPieceLabel} data-testid="sfx-results">
          {results.map((piece) => {
            const selected = piece.id === current;
            return (
              <li
                key={piece.id}
                role="option"
                aria-selected={selected}
                className={`kivo-sfx-result${selected ? ' is-active' : ''}`}
                data-piece={piece.id}
                onClick={() => handlers.selectPiece(piece.id)}
              >
                <span className="kivo-sfx-result-copy">
                  <span className="kivo-sfx-result-title">{en ? piece.titleEn : piece.titleZh}</span>
                  <span className="kivo-sfx-result-composer">{en ? piece.composerEn : piece.composerZh}</span>
                </span>
                <span className="kivo-sfx-result-tag">{en ? piece.tagEn : piece.tagZh}</span>
                {selected ? <Check size={12} aria-hidden="true" /> : <Play size={11} className="kivo-sfx-result-play" aria-hidden="true" />}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
