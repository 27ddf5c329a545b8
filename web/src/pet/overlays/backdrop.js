// What glows behind the pet: the casting halo (glow, turning dashed ring, six-pointed star) and the
// softer glows of dancing and of a fresh copy.
import { rgba } from './roleColors.js';

const AMBER = [250, 204, 21];

export function drawBackdrop(g, { now, casting, thinkingOnly, dancing, copyGlow, perched, accent }) {
  if (casting) {
    const strength = (thinkingOnly ? 0.85 : 1) * (0.78 + 0.22 * Math.sin(now * 0.005));
    const cx = 94;
    const cy = perched ? 124 : 134;
    g.save();
    if (perched) {
      g.beginPath();
      g.rect(0, 0, 180, 177.5);
      g.clip();
    }
    g.globalAlpha = strength;
    const glow = g.createRadialGradient(cx, cy - 6, 0, cx, cy - 6, 68);
    glow.addColorStop(0, rgba(accent, 0.25));
    glow.addColorStop(0.55, rgba(AMBER, 0.11));
    glow.addColorStop(1, rgba(AMBER, 0));
    g.fillStyle = glow;
    g.fillRect(0, 0, 180, 220);
    const rx = perched ? 52 : 58;
    const ry = perched ? 18 : 22;
    g.save();
    g.translate(cx, cy);
    g.setLineDash?.([5, 4]);
    g.lineDashOffset = -now * 0.0016 * rx;
    g.strokeStyle = rgba(accent, 0.8);
    g.lineWidth = 1.2;
    g.beginPath();
    g.ellipse(0, 0, rx, ry, 0, 0, Math.PI * 2);
    g.stroke();
    g.setLineDash?.([]);
    const turn = now * 0.0016;
    for (let i = 0; i < 6; i += 1) {
      const a = turn + (i * Math.PI) / 3;
      g.beginPath();
      g.arc(Math.cos(a) * rx, Math.sin(a) * ry, 1.6, 0, Math.PI * 2);
      g.fillStyle = i % 2 === 0 ? '#FDE047' : rgba(accent);
      g.fill();
    }
    g.scale(1, ry / rx);
    g.rotate(-now * 0.0024);
    const r = rx * 0.74;
    g.strokeStyle = rgba(AMBER, 0.7);
    for (const offset of [0, Math.PI]) {
      g.beginPath();
      for (let k = 0; k < 3; k += 1) {
        const a = offset + (k * 2 * Math.PI) / 3 - Math.PI / 2;
        if (k === 0) g.moveTo(Math.cos(a) * r, Math.sin(a) * r);
        else g.lineTo(Math.cos(a) * r, Math.sin(a) * r);
      }
      g.closePath();
      g.stroke();
    }
    g.restore();
    g.restore();
    return;
  }
  if (dancing || copyGlow) {
    const glow = g.createRadialGradient(94, 132, 0, 94, 132, 66);
    glow.addColorStop(0, copyGlow ? 'rgba(16, 185, 129, 0.22)' : 'rgba(56, 189, 248, 0.18)');
    glow.addColorStop(1, 'rgba(56, 189, 248, 0)');
    g.fillStyle = glow;
    g.fillRect(0, 0, 180, 220);
  }
}
