// The speech bubble over Kivo: a plain status the pointer passes through, or the magic optimizer's
// button that swallows the press.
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
          {text}
        </button>
      </div>
    );
  }
  return (
    <div className={`kivo-pet-speech-band${perched ? ' is-perched' : ''}`}>
      <div className={className} role="status">{text}</div>
    </div>
  );
}
