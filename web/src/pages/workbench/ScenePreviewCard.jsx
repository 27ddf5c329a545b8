// The scene rehearsal behind its disclosure; the component loads only when it first opens.
import { lazy, Suspense, useEffect, useState } from 'react';
import { ChevronDown } from 'lucide-react';
import { BUILTIN_COMPANION_PROFILE } from '../../companion-config/builtinProfile.js';
import { watchCompanionProfile } from '../../companion-config/watcher.js';

const CompanionPreview = lazy(() => import('../../pet/preview/CompanionPreview.jsx'));

export function ScenePreviewCard({ texts, locale, activeExpert, skin }) {
  const [open, setOpen] = useState(false);
  const [profile, setProfile] = useState(BUILTIN_COMPANION_PROFILE);
  useEffect(() => (open ? watchCompanionProfile(setProfile, () => {}) : undefined), [open]);
  return (
    <section className="kivo-scene-preview" data-companion-preview="">
      <button type="button" className="kivo-preview-disclosure" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        {texts.title}
        <ChevronDown size={13} aria-hidden="true" className={open ? 'is-open' : ''} />
      </button>
      {open && (
        <Suspense fallback={<p className="kivo-helper-note">{texts.loading}</p>}>
          <CompanionPreview profile={profile} locale={locale} activeExpert={activeExpert} texts={texts} skin={skin} />
        </Suspense>
      )}
    </section>
  );
}
