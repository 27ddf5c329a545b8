// The speech bubble over Kivo: a plain status the pointer passes through, or the magic optimizer's
// button that swallows the press.

// The pet's closing "✦" stays with the character before it, so a wrapped bubble never ends on a
// line holding the mark alone.
const TRAILING_MARK = /\S\s+✦$/u;

/** The text as pieces; a {glued} piece is not broken across lines. */
export function bubblePieces(text) {
  const value = typeof text === 'string' ? text : String(text ?? '');
  const tail = TRAILING_MARK.exec(value);
  if (!tail) return [{ text: value }];
  const head = value.slice(0, tail.index);
  return [...(head ? [{ text: head }] : []), { text: tail[0], glued: true }];
}

function BubbleText({ text }) {
  return bubblePieces(text).map((piece, index) =>
    piece.glued ? (
      <span key={index} className="kivo-pet-speech-glue">{piece.text}</span>
    ) : (
      piece.text
    ),
  );
}

export function SpeechBubble({ text, interactive, perched, onClick }) {
  const className = `kivo-pet-speech${interactive ? ' is-interactive' : ''}${perched ? ' is-perched' : ''}`;
  if (interactive) {
    return (
      <div className={`kivo-pet-speech-band${interactive ? ' is-interactive' : ''}${perched ? ' is-perched' : ''}`}>
        <button
          type="button"
          className={className}
          onPointerDown={(event) => event.stopPropagation()}
          onClick={(event) => {
            event.stopPropagation();
            onClick?.();
          }}
        >
          <BubbleText text={text} />
        </button>
      </div>
    );
  }
  return (
    <div className={`kivo-pet-speech-band${perched ? ' is-perched' : ''}`}>
      <div className={className} role="status"><BubbleText text={text} /></div>
    </div>
  );
}
