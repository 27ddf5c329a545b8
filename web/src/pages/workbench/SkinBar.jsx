// The skin switch below the toolbar: one pill per skin with its colour swatches.
import { SKIN_CHOICES, skinLabel } from '../../companion-settings/skinChoice.js';
import { skinBarStyle, skinPillStyle, skinTitleStyle, swatchStyle } from './workbenchStyles.js';

export function SkinBar({ skin, locale, title, onChoose }) {
  return (
    <div style={skinBarStyle} role="group" aria-label={title}>
      <span style={skinTitleStyle}>{title}</span>
      {SKIN_CHOICES.map((choice) => (
        <button
          key={choice.id}
          type="button"
          aria-pressed={skin === choice.id}
          data-skin={choice.id}
          style={skinPillStyle(skin === choice.id, choice.accent)}
          onClick={() => onChoose(choice.id)}
        >
          <span style={{ display: 'inline-flex', gap: 2 }} aria-hidden="true">
            {choice.swatches.map((color) => <i key={color} style={swatchStyle(color)} />)}
          </span>
          {skinLabel(choice.id, locale)}
        </button>
      ))}
    </div>
  );
}
