// The workbench's toolbar: title and current motion on the left; the motion buttons, the side
// flip and the hit-box switch on the right.
import { ArrowLeftRight, Eye, Sparkles } from 'lucide-react';
import { WORKBENCH_MOTIONS } from './motions.js';
import {
  motionButtonStyle, stateChipStyle, titleStyle, toolButtonStyle, toolbarLeftStyle, toolbarRightStyle, toolbarStyle,
} from './workbenchStyles.js';

export function WorkbenchToolbar({ texts, motion, accent, hitboxes, onPlay, onFlip, onToggleHitboxes }) {
  return (
    <header className="kivo-workbench-bar" style={toolbarStyle}>
      <div style={toolbarLeftStyle}>
        <Sparkles size={18} color="#FDE68A" aria-hidden="true" />
        <h1 className="kivo-workbench-title" style={titleStyle}>{texts.wbTitle}</h1>
        <span className="kivo-workbench-state" style={stateChipStyle}>{texts.wbRatePrefix}{texts.motionLabels[motion]}</span>
      </div>
      <nav style={toolbarRightStyle}>
        {WORKBENCH_MOTIONS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={`kivo-workbench-motion${motion === entry.id ? ' is-active' : ''}`}
            data-motion={entry.id}
            aria-pressed={motion === entry.id}
            style={motionButtonStyle(motion === entry.id, accent)}
            onClick={() => onPlay(entry)}
          >
            {texts.motionLabels[entry.id]}
          </button>
        ))}
        <button type="button" data-tool="flip" style={toolButtonStyle()} onClick={onFlip}>
          <ArrowLeftRight size={12} aria-hidden="true" /> {texts.wbFlipSide}
        </button>
        <button type="button" data-tool="hitbox" aria-pressed={hitboxes} style={toolButtonStyle(hitboxes)} onClick={onToggleHitboxes}>
          <Eye size={12} aria-hidden="true" /> {texts.wbHitbox}
        </button>
      </nav>
    </header>
  );
}
