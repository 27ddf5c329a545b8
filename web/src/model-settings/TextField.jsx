// A labelled text field of the role editor and the model card; `multiline` makes it a text area.
export function TextField({ label, value, placeholder, onChange, type = 'text', multiline = false }) {
  const common = {
    className: 'kivo-text-field',
    value,
    placeholder,
    spellCheck: false,
    onChange: (event) => onChange(event.target.value),
  };
  return (
    <label className="kivo-field">
      <span className="kivo-field-label">{label}</span>
      {multiline ? <textarea rows={2} {...common} /> : <input type={type} autoComplete="off" {...common} />}
    </label>
  );
}
