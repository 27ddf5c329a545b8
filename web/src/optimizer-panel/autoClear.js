// The clear that runs when the panel opens (or the hub opens or closes): an uncopied input is set
// aside as a draft the user can restore.

/**
 * Null for no clear, else {draft}: the input kept back, or the draft already kept when the input
 * is blank (a later open, or leaving the hub, finds the input empty and must not forget it).
 * A copy has already dropped the draft, so a copied input keeps none.
 */
export function decideAutoClear({ focusSignal, autoClearOnOpen, generating, input, copied, savedDraft = null }) {
  if (!(focusSignal > 0) || !autoClearOnOpen || generating) return null;
  if (copied) return { draft: null };
  const typed = typeof input === 'string' && input.trim() !== '';
  return { draft: typed ? input : savedDraft };
}
