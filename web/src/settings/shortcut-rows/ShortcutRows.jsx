// The two shortcut rows of the settings hub: the panel shortcut (system card) and the magic
// shortcut (magic card). Each row edits an accelerator text and applies it through the native
// side; a successful apply shows the applied label for a moment.
import { useEffect, useState } from 'react';
import { isInsideApp } from '../../shared/app/isInsideApp.js';
import { loadShellCore } from '../../shared/app/shellModules.js';
import { reportLocaleToNative } from '../../shared/i18n/localeFlow.js';
import { useTimedFlag } from '../../shared/app/useTimedFlag.js';

export const APPLIED_LABEL_MS = 1800;
export const DEFAULT_PANEL_SHORTCUT = 'Alt+Space';
export const DEFAULT_MAGIC_SHORTCUT = 'Alt+E';

/** The text of a rejection: the error's message, or the rejected value as text. */
export function rejectionText(error) {
  return error instanceof Error ? error.message : String(error);
}

async function invokeCommand(command, args) {
  const { invoke } = await loadShellCore();
  return invoke(command, args);
}

/** Shows the applied label for APPLIED_LABEL_MS after each call of `flash`. */
const useAppliedFlash = () => useTimedFlag(APPLIED_LABEL_MS);

/** Follows a text coming from outside (status or stored preference) whenever it is non-empty. */
function useFollowedText(initial, incoming) {
  const [text, setText] = useState(initial);
  useEffect(() => {
    if (typeof incoming === 'string' && incoming !== '') setText(incoming);
  }, [incoming]);
  return [text, setText];
}

/** The editable text of one row and its applied-label flash. */
function useShortcutRowState(initial, incoming) {
  const [value, setValue] = useFollowedText(initial, incoming);
  const [applied, flash] = useAppliedFlash();
  return { value, setValue, applied, flash };
}

/** One row: label, then the text input and the apply button (which shows `applied` after a success). */
export function ShortcutRow({ label, texts, row, onApply }) {
  return (
    <div className="kivo-shortcut-row">
      <span className="kivo-shortcut-label">{label}</span>
      <div className="kivo-shortcut-controls">
        <input
          type="text"
          className="kivo-text-field"
          value={row.value}
          spellCheck={false}
          onChange={(event) => row.setValue(event.target.value)}
        />
        <button type="button" className="kivo-mini-btn" onClick={onApply}>
          {row.applied ? texts.shortcutApplied : texts.shortcutApplyBtn}
        </button>
      </div>
    </div>
  );
}

/**
 * The panel shortcut row. `statusShortcut` is the shortcut the native side reports as accepted;
 * `onError(text)` puts a rejection into the panel's error bar.
 */
export function PanelShortcutRow({ texts, statusShortcut, onError, invoke = invokeCommand }) {
  const row = useShortcutRowState(DEFAULT_PANEL_SHORTCUT, statusShortcut);
  const apply = async () => {
    const shortcut = row.value.trim();
    if (!isInsideApp() || shortcut === '') return;
    try {
      await invoke('update_global_shortcut', { shortcut });
      row.flash();
    } catch (error) {
      onError?.(rejectionText(error));
    }
  };
  return <ShortcutRow label={texts.shortcutLabel} texts={texts} row={row} onApply={apply} />;
}

/**
 * The magic shortcut row. Its text follows `statusShortcut` and the stored preference
 * `storedShortcut`; `onStoreShortcut(shortcut, { save })` puts the accepted text into the
 * preferences model and, when `save` is true, saves the whole model (which may return a promise).
 */
export function MagicShortcutRow({ texts, statusShortcut, storedShortcut, onStoreShortcut, onError, invoke = invokeCommand }) {
  const row = useShortcutRowState(DEFAULT_MAGIC_SHORTCUT, statusShortcut);
  const { setValue } = row;
  useEffect(() => {
    if (typeof storedShortcut === 'string' && storedShortcut !== '') setValue(storedShortcut);
  }, [storedShortcut, setValue]);
  const apply = async () => {
    const shortcut = row.value.trim();
    if (shortcut === '') return;
    try {
      if (!isInsideApp()) {
        await onStoreShortcut?.(shortcut, { save: false });
        row.flash();
        return;
      }
      const status = await invoke('update_magic_shortcut', { shortcut });
      const accepted = status && typeof status.shortcut === 'string' && status.shortcut !== '' ? status.shortcut : shortcut;
      setValue(accepted);
      await onStoreShortcut?.(accepted, { save: true });
      row.flash();
    } catch (error) {
      onError?.(rejectionText(error));
    }
  };
  return <ShortcutRow label={texts.magicShortcutLabel} texts={texts} row={row} onApply={apply} />;
}

/**
 * The statuses the rows follow: fetched after reporting the locale while `active` (the hub is
 * open) and whenever the locale changes then (inside the application only; both null otherwise).
 */
export function useShortcutStatuses(locale, report = reportLocaleToNative, active = true) {
  const [statuses, setStatuses] = useState({ panel: null, magic: null });
  useEffect(() => {
    if (!active) return undefined;
    let live = true;
    report(locale).then((next) => live && setStatuses(next), () => {});
    return () => {
      live = false;
    };
  }, [locale, report, active]);
  return statuses;
}
