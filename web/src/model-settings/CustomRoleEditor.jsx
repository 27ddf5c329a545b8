// The drawer that creates or edits a custom role.
import { CUSTOM_ROLE_SWATCHES } from './roles.js';
import { TextField } from './TextField.jsx';

export function CustomRoleEditor({ editor, texts, onChange, onSave, onDelete, onCancel }) {
  const { role, fields } = editor;
  const field = (name) => (value) => onChange({ ...fields, [name]: value });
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
      <TextField label={texts.customRoleNameLabel} value={fields.name} placeholder={texts.customRoleNamePlaceholder} onChange={field('name')} />
      <TextField
        label={texts.customRoleSpecLabel}
        value={fields.rules}
        placeholder={texts.customRoleSpecPlaceholder}
        onChange={field('rules')}
        multiline
      />
      <TextField
        label={texts.customRoleKeywordsLabel}
        value={fields.keywordsText}
        placeholder={texts.customRoleKeywordsPlaceholder}
        onChange={field('keywordsText')}
      />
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
