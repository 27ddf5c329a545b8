// The drawer that creates or edits a custom role.
import { CUSTOM_ROLE_SWATCHES } from './roles.js';

export function CustomRoleEditor({ editor, texts, onChange, onSave, onDelete, onCancel }) {
  const { role, fields } = editor;
  const field = (name) => (event) => onChange({ ...fields, [name]: event.target.value });
  return (
    <div className="kivo-role-editor" role="dialog" aria-label={role ? texts.customRoleModalTitleEdit : texts.customRoleModalTitleNew}>
      <div className="kivo-role-editor-head">
        <span className="kivo-role-editor-title">{role ? texts.customRoleModalTitleEdit : texts.customRoleModalTitleNew}</span>
        <span className="kivo-role-editor-links">
          {role && (
            <button type="button" className="kivo-link-btn is-danger" onClick={onDelete}>
              {texts.deleteRoleBtn}
            </button>
          )}
          <button type="button" className="kivo-link-btn" onClick={onCancel}>
            {texts.cancelBtn}
          </button>
        </span>
      </div>
      <label className="kivo-field">
        <span className="kivo-field-label">{texts.customRoleNameLabel}</span>
        <input className="kivo-text-field" value={fields.name} placeholder={texts.customRoleNamePlaceholder} onChange={field('name')} />
      </label>
      <label className="kivo-field">
        <span className="kivo-field-label">{texts.customRoleSpecLabel}</span>
        <textarea className="kivo-text-field" rows={2} value={fields.rules} placeholder={texts.customRoleSpecPlaceholder} onChange={field('rules')} />
      </label>
      <label className="kivo-field">
        <span className="kivo-field-label">{texts.customRoleKeywordsLabel}</span>
        <input
          className="kivo-text-field"
          value={fields.keywordsText}
          placeholder={texts.customRoleKeywordsPlaceholder}
          onChange={field('keywordsText')}
        />
      </label>
      <div className="kivo-swatches" role="radiogroup">
        {CUSTOM_ROLE_SWATCHES.map((hex) => (
          <button
            type="button"
            key={hex}
            role="radio"
            aria-checked={fields.accentHex === hex}
            aria-label={hex}
            className={`kivo-swatch${fields.accentHex === hex ? ' is-picked' : ''}`}
            style={{ background: hex }}
            onClick={() => onChange({ ...fields, accentHex: hex })}
          />
        ))}
      </div>
      <button type="button" className="kivo-primary-btn is-wide" onClick={onSave}>
        {texts.saveRoleBtn}
      </button>
    </div>
  );
}
