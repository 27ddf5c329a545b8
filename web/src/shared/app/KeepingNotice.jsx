// The notice a page shows while the program does not keep what it stores (headless host only).
import { KEEPING_EVENT, keepingNoticeLines, readKeepingTrouble } from '../storage/keepingTrouble.js';
import { useWindowFollowed } from './useWindowFollowed.js';

export function KeepingNotice({ texts }) {
  const trouble = useWindowFollowed(readKeepingTrouble, KEEPING_EVENT);
  const lines = keepingNoticeLines(trouble, texts);
  if (lines.length === 0) return null;
  return (
    <div className="kivo-keeping-notice" role="alert" data-testid="keeping-notice">
      {lines.map((line) => <p key={line}>{line}</p>)}
    </div>
  );
}
