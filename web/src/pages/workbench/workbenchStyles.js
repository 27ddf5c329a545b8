// The workbench's look, as inline styles: the page has no stylesheet of its own.
export const pageStyle = {
  minHeight: '100vh',
  boxSizing: 'border-box',
  display: 'flex',
  flexDirection: 'column',
  justifyContent: 'space-between',
  padding: '18px 26px',
  background: 'radial-gradient(circle at 75% 75%, #475569 0%, #334155 48%, #1e293b 100%)',
  color: '#F8FAFC',
  overflow: 'hidden',
};

export const toolbarStyle = {
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'space-between',
  gap: 14,
  padding: '10px 15px',
  borderRadius: 15,
  border: '1px solid rgba(255, 255, 255, 0.12)',
  background: 'rgba(15, 23, 42, 0.5)',
  backdropFilter: 'blur(14px)',
  WebkitBackdropFilter: 'blur(14px)',
};

export const toolbarLeftStyle = { display: 'flex', alignItems: 'center', gap: 10, flex: 'none' };
export const titleStyle = { margin: 0, fontSize: 15, fontWeight: 650, letterSpacing: 0.2 };
export const stateChipStyle = {
  padding: '3px 10px',
  borderRadius: 999,
  fontSize: 11.5,
  background: 'rgba(255, 255, 255, 0.1)',
  color: '#CBD5E1',
  whiteSpace: 'nowrap',
};
export const toolbarRightStyle = { display: 'flex', flexWrap: 'wrap', justifyContent: 'flex-end', alignItems: 'center', gap: 5 };

const buttonBase = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: 5,
  padding: '3px 8px',
  borderRadius: 8,
  fontFamily: 'inherit',
  fontSize: 11,
  cursor: 'pointer',
};

/** A motion button; the current motion's is near-white with dark text, edged in the role's accent. */
export const motionButtonStyle = (active, accent) => ({
  ...buttonBase,
  border: active ? `1.5px solid ${accent}` : '1px solid rgba(255, 255, 255, 0.14)',
  background: active ? '#F8FAFC' : 'rgba(30, 41, 59, 0.7)',
  color: active ? '#0F172A' : '#E2E8F0',
  fontWeight: active ? 650 : 500,
});

/** The flip and hit-box buttons; `on` highlights the hit-box one while the grid shows. */
export const toolButtonStyle = (on = false) => ({
  ...buttonBase,
  border: on ? '1px solid #FDE68A' : '1px solid rgba(255, 255, 255, 0.2)',
  background: on ? 'rgba(253, 230, 138, 0.22)' : 'rgba(51, 65, 85, 0.75)',
  color: on ? '#FDE68A' : '#F8FAFC',
  fontWeight: on ? 650 : 500,
});

export const skinBarStyle = { display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 8, marginTop: 10 };
export const skinTitleStyle = { fontSize: 12, color: '#CBD5E1', marginRight: 2 };
export const skinPillStyle = (active, accent) => ({
  display: 'inline-flex',
  alignItems: 'center',
  gap: 6,
  padding: '4px 10px',
  borderRadius: 999,
  fontFamily: 'inherit',
  fontSize: 11.5,
  cursor: 'pointer',
  color: '#F8FAFC',
  border: active ? `1.5px solid ${accent}` : '1px solid rgba(255, 255, 255, 0.12)',
  background: active ? 'rgba(255, 255, 255, 0.14)' : 'rgba(15, 23, 42, 0.45)',
});
export const swatchStyle = (color) => ({
  width: 9,
  height: 9,
  borderRadius: '50%',
  background: color,
  border: '1px solid rgba(255, 255, 255, 0.35)',
});

export const stageStyle = (pointerSide) => ({
  flex: 1,
  display: 'flex',
  flexDirection: pointerSide === 'left' ? 'row-reverse' : 'row',
  justifyContent: 'center',
  alignItems: 'flex-end',
  gap: 24,
  paddingTop: 16,
});
export const panelStyle = { width: 412, color: '#1e2436' };
export const placeholderStyle = {
  width: 412,
  minHeight: 160,
  boxSizing: 'border-box',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  padding: 20,
  borderRadius: 16,
  border: '1.5px dashed rgba(248, 250, 252, 0.35)',
  color: '#CBD5E1',
  fontSize: 13,
  textAlign: 'center',
};
export const petStyle = { flex: 'none', alignSelf: 'flex-end', marginBottom: 14 };
