// The role bar: the active role's badge (with an edit button for a custom role) and the pills.
import { memo } from 'react';
import { Pencil } from 'lucide-react';
import { AUTO_ROLE, allRoles, roleLabel, roleTitle } from './roles.js';

export function roleBadgeText({ selection, activeRole, matched, generating, locale, texts }) {
  if (selection !== AUTO_ROLE) return roleTitle(activeRole, locale);
  if (matched) return texts.autoMatchedPrefix + matched.title;
  if (generating) return texts.autoMatchingBadge;
  return texts.autoMatchedPrefix + roleTitle(activeRole, locale);
}

export const RoleSection = memo(function RoleSection({ selection, activeRole, matched, generating, customRoles, locale, texts, onSelect, onEdit, onAdd }) {
  const selectedCustom = selection !== AUTO_ROLE && activeRole.isCustom === true && activeRole.id === selection;
  const addLabel = texts.addCustomRoleBtn.replace(/^\+\s*/, '');
  return (
    <div className="kivo-role-section">
      <div className="kivo-role-head">
        <span className="kivo-role-label">{texts.roleBarLabel}</span>
        <span className="kivo-role-badge">
          {/* Its own box: a flex container does not cut its bare text with an ellipsis. */}
          <span className="kivo-role-badge-text">
            {roleBadgeText({ selection, activeRole, matched, generating, locale, texts })}
          </span>
          {selectedCustom && (
            <button
              type="button"
              className="kivo-role-edit"
              title={texts.customRoleModalTitleEdit}
              aria-label={texts.customRoleModalTitleEdit}
              onClick={() => onEdit(activeRole)}
            >
              <Pencil size={11} />
            </button>
          )}
        </span>
      </div>
      <div className="kivo-role-pills" role="group" aria-label={texts.roleBarLabel}>
        <button
          type="button"
          className={`kivo-role-pill${selection === AUTO_ROLE ? ' is-selected' : ''}`}
          aria-pressed={selection === AUTO_ROLE}
          onClick={() => onSelect(AUTO_ROLE)}
        >
          {texts.autoRoleLabel}
        </button>
        {allRoles(customRoles).map((role) => (
          <button
            type="button"
            key={role.id}
            data-role={role.id}
            className={`kivo-role-pill${selection === role.id ? ' is-selected' : ''}`}
            aria-pressed={selection === role.id}
            onClick={() => onSelect(role.id)}
          >
            <span className="kivo-role-dot" style={{ background: role.accentHex }} aria-hidden="true" />
            {roleLabel(role, locale)}
          </button>
        ))}
        <button type="button" className="kivo-role-pill is-add" onClick={onAdd}>
          {addLabel}
        </button>
      </div>
    </div>
  );
});
