// The panel's switch row: a title (and optional note) on the left, a switch on the right.
export function SwitchRow({ label, hint, checked, disabled = false, compact = false, grow = false, onChange, testId }) {
  const classes = ['kivo-switch-row', compact && 'is-compact', grow && 'is-flex1'].filter(Boolean).join(' ');
  return (
    <label className={classes}>
      <span className="kivo-switch-copy">
        <span className="kivo-switch-title">{label}</span>
        {hint && <span className="kivo-helper-note">{hint}</span>}
      </span>
      <input
        type="checkbox"
        role="switch"
        className="kivo-switch-input"
        checked={Boolean(checked)}
        disabled={disabled}
        data-testid={testId}
        onChange={(event) => onChange?.(event.target.checked)}
      />
    </label>
  );
}
