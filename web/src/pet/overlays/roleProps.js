// The expert role's props: an accessory in the head's frame and a small prop by the paw.
import { fourPointStar } from './particles.js';
import { rgba } from './roleColors.js';

function circle(g, x, y, r, fill, stroke, width = 1) {
  g.beginPath();
  g.arc(x, y, r, 0, Math.PI * 2);
  if (fill) {
    g.fillStyle = fill;
    g.fill();
  }
  if (stroke) {
    g.lineWidth = width;
    g.strokeStyle = stroke;
    g.stroke();
  }
}

function rect(g, x, y, w, h, fill, stroke) {
  g.fillStyle = fill;
  g.fillRect(x, y, w, h);
  if (stroke) {
    g.lineWidth = 1;
    g.strokeStyle = stroke;
    g.strokeRect(x, y, w, h);
  }
}

function star(g, x, y, r, fill) {
  g.save();
  g.translate(x, y);
  fourPointStar(g, r, 0.3);
  g.fillStyle = fill;
  g.fill();
  g.restore();
}

// Accessories are drawn in head coordinates: origin at the face anchor, 52 × 31 face box.
const HEAD = {
  software_architect(g) {
    circle(g, 34, 10, 5.2, 'rgba(186, 230, 253, 0.55)', '#0EA5E9', 1.3);
    for (let i = 1; i <= 4; i += 1) circle(g, 38 + i * 1.6, 15 + i * 2.6, 0.8, '#94A3B8');
  },
  official_document(g, t) {
    circle(g, 6, -6, 4.2, '#DC2626');
    g.strokeStyle = '#F59E0B';
    g.lineWidth = 1.2;
    g.beginPath();
    g.moveTo(6, -2);
    g.lineTo(6 + Math.sin(t * 0.004) * 2, 6);
    g.stroke();
  },
  copywriting_strategist(g) {
    g.fillStyle = '#F59E0B';
    g.beginPath();
    g.moveTo(40, -8);
    g.lineTo(34, -12);
    g.lineTo(34, -4);
    g.closePath();
    g.moveTo(40, -8);
    g.lineTo(46, -12);
    g.lineTo(46, -4);
    g.closePath();
    g.fill();
  },
  image_generator(g) {
    rect(g, 8, -14, 36, 7, '#9D174D');
    circle(g, 26, -10.5, 2.4, '#1E293B', '#F9A8D4');
  },
  video_generator(g, t) {
    rect(g, 2, 2, 48, 5, '#1E293B');
    for (const x of [10, 18, 34, 42]) circle(g, x, 4.5, 1, '#22D3EE');
    if (Math.floor(t / 500) % 2 === 0) circle(g, 26, 4.5, 1.2, '#EF4444');
  },
  research_analyst(g) {
    circle(g, 16, 10, 5, null, '#059669', 1.3);
    circle(g, 34, 10, 5, null, '#059669', 1.3);
  },
  visual_director(g) {
    g.fillStyle = '#7E22CE';
    g.beginPath();
    g.ellipse(24, -10, 17, 5.5, -0.12, 0, Math.PI * 2);
    g.fill();
    star(g, 30, -12, 2.4, '#FDE047');
  },
  product_manager(g) {
    g.strokeStyle = '#1E3A8A';
    g.lineWidth = 2;
    g.beginPath();
    g.arc(26, 8, 24, Math.PI * 1.05, Math.PI * 1.95);
    g.stroke();
    g.beginPath();
    g.moveTo(47, 10);
    g.quadraticCurveTo(46, 24, 36, 24);
    g.stroke();
    circle(g, 35, 24, 1.6, '#1E3A8A');
  },
  fallback(g, t, accent) {
    g.lineWidth = 1.2;
    for (const [color, tilt] of [[rgba(accent), -0.2], ['#FDE047', 0.15]]) {
      g.strokeStyle = color;
      g.beginPath();
      g.ellipse(26, -12, 18, 4, tilt, 0, Math.PI * 2);
      g.stroke();
    }
    star(g, 26, -18, 2.6, '#FDE047');
  },
};

const SIDE = {
  software_architect(g) {
    rect(g, -12, -9, 24, 18, '#0F172A');
    ['#F87171', '#FBBF24', '#34D399'].forEach((c, i) => circle(g, -8 + i * 3.5, -6, 1, c));
    g.fillStyle = '#7DD3FC';
    g.font = '7px monospace';
    g.fillText('{ }', -6, 5);
  },
  official_document(g) {
    rect(g, -10, -12, 20, 24, '#FFFDF7', '#CBD5E1');
    rect(g, -7, -8, 14, 1.2, '#DC2626');
    for (let i = 0; i < 3; i += 1) rect(g, -7, -4 + i * 3.5, 12, 0.9, '#94A3B8');
    rect(g, 2, 5, 5, 5, 'rgba(220, 38, 38, 0.2)', '#DC2626');
  },
  copywriting_strategist(g, t) {
    g.save();
    g.rotate(Math.sin(t * 0.003) * 0.15);
    g.fillStyle = '#FEF3C7';
    g.beginPath();
    g.moveTo(0, 10);
    g.quadraticCurveTo(8, -4, 2, -14);
    g.quadraticCurveTo(-3, -2, 0, 10);
    g.fill();
    g.restore();
    g.setLineDash?.([2, 2]);
    g.strokeStyle = '#F59E0B';
    g.beginPath();
    g.moveTo(0, 10);
    g.quadraticCurveTo(-8, 14, -14, 10);
    g.stroke();
    g.setLineDash?.([]);
    star(g, -15, 9, 2, '#F59E0B');
  },
  image_generator(g, t) {
    rect(g, -11, -9, 22, 18, '#FFFFFF', '#EC4899');
    circle(g, 5, -4, 2.2, '#FBBF24');
    g.fillStyle = '#86EFAC';
    g.beginPath();
    g.moveTo(-10, 8);
    g.lineTo(-3, 0);
    g.lineTo(3, 8);
    g.moveTo(0, 8);
    g.lineTo(5, 3);
    g.lineTo(10, 8);
    g.fill();
    star(g, 12, -11, 1.5 + 0.6 * Math.abs(Math.sin(t * 0.005)), '#FDE047');
  },
  video_generator(g, t) {
    rect(g, -11, -4, 22, 14, '#1E293B');
    g.save();
    g.translate(-11, -4);
    g.rotate(-0.25 * Math.abs(Math.sin(t * 0.006)));
    rect(g, 0, -5, 22, 4, '#F8FAFC', '#1E293B');
    g.restore();
  },
  research_analyst(g) {
    rect(g, -9, -12, 18, 24, '#F1F5F9', '#64748B');
    for (let i = 0; i < 4; i += 1) rect(g, -6, -7 + i * 4, 12, 1, '#94A3B8');
    circle(g, 7, 6, 4, 'rgba(254, 243, 199, 0.6)', '#D97706', 1.4);
  },
  visual_director(g, t) {
    ['#A855F7', '#EC4899', '#F59E0B'].forEach((c, i) => {
      const a = t * 0.0016 + (i * Math.PI * 2) / 3;
      star(g, Math.cos(a) * 10, Math.sin(a) * 6, 2.4, c);
    });
  },
  product_manager(g) {
    rect(g, -9, -11, 18, 22, '#FFFFFF', '#93C5FD');
    g.strokeStyle = '#2563EB';
    g.lineWidth = 1.2;
    for (let i = 0; i < 3; i += 1) {
      g.beginPath();
      g.moveTo(-6, -5 + i * 6);
      g.lineTo(-4.5, -3.5 + i * 6);
      g.lineTo(-1.5, -7 + i * 6);
      g.stroke();
    }
  },
  fallback(g, t, accent) {
    const faces = [0.95, 0.75, 0.55];
    faces.forEach((alpha, i) => {
      g.fillStyle = rgba(accent, alpha);
      g.beginPath();
      g.moveTo(0, -11);
      g.lineTo(i === 0 ? -6 : i === 1 ? 6 : 0, 0);
      g.lineTo(0, 11);
      g.closePath();
      g.fill();
    });
  },
};

/**
 * Draws both props with `opacity` (the showcase glow). head: {x, y, angle}; gaze {x, y};
 * mirrored puts the side prop by the other paw.
 */
export function drawRoleProps(g, { role, opacity, head, gaze, perched, mirrored, now, accent }) {
  if (!(opacity > 0.02)) return;
  const headDraw = HEAD[role] ?? HEAD.fallback;
  const sideDraw = SIDE[role] ?? SIDE.fallback;
  const gx = gaze?.x ?? 0;
  const gy = gaze?.y ?? 0;
  g.save();
  g.globalAlpha = Math.min(1, opacity);
  if (head) {
    g.save();
    g.translate(head.x + gx * 1.2, head.y + gy * 0.8);
    g.rotate(((head.angle + gx * 1.1) * Math.PI) / 180);
    g.translate(-26, -4);
    headDraw(g, now, accent);
    g.restore();
  }
  g.save();
  const y = (perched ? 124 : 112) + 2.4 * Math.sin(now * 0.0034);
  g.translate(mirrored ? 44 : 142, y);
  sideDraw(g, now, accent);
  g.restore();
  g.restore();
}
