// The clear that runs when the panel opens (or the hub opens or closes): an uncopied input is set
// aside as a draft the user can restore.

/** Null for no clear, else {draft} with the input kept back (or null). */
export function decideAutoClear({ focusSignal, autoClearOnOpen, generating, input, copied }) {
  if (!(focusSignal > 0) || !autoClearOnOpen || generating) return null;
  const keep = typeof input === 'string' && input.trim() !== '' && !copied;
  return { draft: keep ? input : null };
}
