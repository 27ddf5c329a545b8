// The page's language and title follow the interface locale, for screen readers and window lists.
import { useEffect } from 'react';

export function useDocumentLocale(locale, texts) {
  useEffect(() => {
    if (typeof document === 'undefined') return;
    document.documentElement.lang = locale;
    document.title = `Kivo · ${texts.panelTitle}`;
  }, [locale, texts]);
}
