// The notice a page shows while the program does not keep what it stores (headless host only).
import { useEffect, useState } from 'react';
import { keepingNoticeLines, readKeepingTrouble, watchKeepingTrouble } from '../storage/keepingTrouble.js';

export function KeepingNotice({ texts }) {
  const [trouble, setTrouble] = useState(readKeepingTrouble);
  useEffect(() => {
    const follow = () => setTrouble(readKeepingTrouble());
    follow();
    return watchKeepingTrouble(follow);
  }, []);
  const lines = keepingNoticeLines(trouble, texts);
  if (lines.length === 0) return null;
  return (
    <div className="kivo-keeping-notice" role="alert" data-testid="keeping-notice">
      {lines.map((line) => <p key={line}>{line}</p>)}
    </div>
  );
}
