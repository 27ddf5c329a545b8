// The page's language and title follow the interface locale, for screen readers and window lists.
// A null locale leaves the document alone (the panel is a guest on another page).
import { useEffect } from 'react';

export function useDocumentLocale(locale, texts) {
  useEffect(() => {
    if (locale === null || typeof document === 'undefined') return;
    document.documentElement.lang = locale;
    document.title = `Kivo · ${texts.panelTitle}`;
  }, [locale, texts]);
}
