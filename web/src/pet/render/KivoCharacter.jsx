// The character component: a 180 × 220 stage with the canvas Kivo is drawn on, its speech bubble
// and, in the browser preview, its own click handling.
import { useEffect, useMemo, useRef, useState } from 'react';
import { crossWindowBus } from '../../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../../shared/bus/messages.js';
import { FACE_SHEET_PATH, spritePath } from '../../shared/sprites/spritePath.js';
import { readCustomArtRecord } from '../../shared/storage/customArt.js';
import { readCustomPersonas } from '../../shared/storage/customPersonas.js';
import { roleAccent, rgba } from '../overlays/roleColors.js';
import { CharacterScene } from './CharacterScene.js';
import { disposeSheet, loadSheet, sheetFrameHeight } from './loadSheet.js';
import { clickAction, isClickSuppressed, spatialMode } from './pointerRules.js';
import { createSheetCaches, STAND_IN_FRAME_HEIGHT } from './sheetCaches.js';
import { useFrameLoop } from './useFrameLoop.js';
import { SpeechBubble } from './SpeechBubble.jsx';
import '../pet.css';

/** A "peeking" motion ends this long after the last key. */
export const PEEK_DURATION_MS = 12000;

const DRAG_START_PX = 5;

const pixelRatio = () => Math.min(3, (typeof window !== 'undefined' && window.devicePixelRatio) || 2);

function useReducedMotion() {
  const query = useMemo(() => (typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null), []);
  const [reduced, setReduced] = useState(() => Boolean(query?.matches));
  useEffect(() => {
    if (!query?.addEventListener) return undefined;
    const onChange = () => setReduced(query.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [query]);
  return reduced;
}

function createCanvas(width, height) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

export function KivoCharacter(props) {
  const {
    skin = 'classic', interactive = true, bubbleText = null, showHitboxGrid = false, magicBubbleInteractive = false,
    onMagicBubbleClick, onStageActivate, onClickPet, onPatHead, onTouchZone, pointerSide = null,
  } = props;
  const canvasRef = useRef(null);
  const reducedMotion = useReducedMotion();
  const [ratio, setRatio] = useState(pixelRatio);
  const wakeRef = useRef(() => {});
  const [customRoles, setCustomRoles] = useState(() => []);
  // Body sheets decode at the size the canvas draws them; the face atlas keeps its own.
  const sheetHeight = useRef(sheetFrameHeight(ratio));

  const sceneRef = useRef(null);
  const scene = useMemo(() => {
    const onReady = (url) => {
      // Which clips can play on their own sheet right away: what a page waits for before it
      // shows one (the end-to-end tests do).
      if (canvasRef.current && sceneRef.current) canvasRef.current.dataset.decoded = sceneRef.current.decodedClips().join(' ');
      if (sceneRef.current?.wants(url)) wakeRef.current();
    };
    const loadBody = (url, { turn } = {}) => loadSheet(url, sheetHeight.current, undefined, turn);
    const loadStandIn = (url, { turn } = {}) => loadSheet(url, STAND_IN_FRAME_HEIGHT, undefined, turn);
    const loadFace = (url) => loadSheet(url);
    return new CharacterScene({
      ...createSheetCaches({ loadBody, loadFace, loadStandIn, dispose: disposeSheet, onReady }),
      wantsStandIns: () => sheetHeight.current > STAND_IN_FRAME_HEIGHT,
      sheetUrl: spritePath,
      faceUrl: FACE_SHEET_PATH,
      createCanvas,
      now: () => performance.now(),
    });
  }, []);
  sceneRef.current = scene;

  const wake = useFrameLoop((now) => {
    const canvas = canvasRef.current;
    // Drawn in plain memory, as the sheets are: a GPU-backed canvas on software GL would upload
    // and keep a texture of every sheet it draws from, a second copy of each.
    const g = canvas?.getContext?.('2d', { willReadFrequently: true });
    if (!g) return Infinity;
    scene.scale = ratio;
    return scene.tick(g, now, {
      reducedMotion,
      pixelRatio: ratio,
      onDrawn: (shown) => {
        // Written only when they change: an attribute write is a DOM mutation on every frame.
        for (const [name, value] of Object.entries(shown)) if (canvas.dataset[name] !== value) canvas.dataset[name] = value;
      },
    });
  });
  wakeRef.current = wake;

  useEffect(() => {
    if (scene.update({ ...props, skin, interactive }, performance.now())) wake();
  });

  useEffect(() => wake(), [reducedMotion, ratio, wake]);

  useEffect(() => {
    const height = sheetFrameHeight(ratio);
    if (height === sheetHeight.current) return;
    sheetHeight.current = height;
    scene.reloadSheets();
    wake();
  }, [ratio, scene, wake]);

  useEffect(() => {
    if (typeof window === 'undefined' || !window.matchMedia) return undefined;
    const query = window.matchMedia(`(resolution: ${ratio}dppx)`);
    const onChange = () => setRatio(pixelRatio());
    query.addEventListener?.('change', onChange);
    return () => query.removeEventListener?.('change', onChange);
  }, [ratio]);

  useEffect(() => {
    let alive = true;
    const read = () => readCustomArtRecord().then((record) => {
      if (!alive) return;
      // Which record the pet wears (its updatedAt), "none" for the built-in art.
      if (canvasRef.current) canvasRef.current.dataset.customArt = record ? String(record.updatedAt) : 'none';
      if (scene.setCustomArt(record)) wake();
    }).catch(() => {});
    const readRoles = () => {
      const roles = readCustomPersonas();
      if (!scene.setCustomRoles(roles)) return;
      setCustomRoles(roles);
      wake();
    };
    read();
    readRoles();
    const stop = crossWindowBus.subscribe((message) => {
      if (message?.type === BusMessage.CUSTOM_ART_UPDATED) read();
      if (message?.type === BusMessage.PERSONAS_UPDATED) readRoles();
    });
    return () => {
      alive = false;
      stop();
    };
  }, [scene, wake]);

  useEffect(() => () => scene.release(), [scene]);

  const press = useRef(null);
  const lastAcceptedAt = useRef(-Infinity);
  const onPointerDown = (event) => {
    if (!interactive || event.button !== 0) return;
    press.current = { x: event.screenX, y: event.screenY, dragged: false };
  };
  const onPointerMove = (event) => {
    const p = press.current;
    if (p && Math.hypot(event.screenX - p.x, event.screenY - p.y) > DRAG_START_PX) p.dragged = true;
  };
  // Without `onStageActivate` the stage resolves a click itself: a touch zone or the toggle.
  const resolveLocally = (event, rightButton) => {
    const rect = event.currentTarget.getBoundingClientRect();
    const point = { x: event.clientX - rect.left, y: event.clientY - rect.top };
    const now = Date.now();
    const result = clickAction({
      suppressed: false, ...point, mode: spatialMode(scene.shownState, props.wallPose), pointerSide, now,
      lastAcceptedAt: lastAcceptedAt.current, optionHeld: event.altKey, rightButton,
    });
    if (result.action === 'none') return;
    lastAcceptedAt.current = now;
    if (result.action === 'toggle') onClickPet?.();
    else if (onTouchZone) onTouchZone(result.zone);
    else if (result.zone === 'head') onPatHead?.();
  };
  const onClick = (event) => {
    if (!interactive) return;
    const p = press.current;
    press.current = null;
    const up = { x: event.screenX, y: event.screenY };
    const suppressed = Boolean(p?.dragged) || isClickSuppressed({ dragging: false, now: Date.now(), downAt: p, upAt: up });
    if (suppressed) return;
    if (onStageActivate) {
      const rect = event.currentTarget.getBoundingClientRect();
      onStageActivate({ x: event.clientX - rect.left, y: event.clientY - rect.top }, { optionHeld: event.altKey, button: event.button });
      return;
    }
    resolveLocally(event, event.button === 2);
  };
  // The right button gives the zone's touch; a page with its own stage handling (the pet page)
  // takes the secondary click itself.
  const onContextMenu = (event) => {
    if (!interactive || onStageActivate) return;
    event.preventDefault();
    resolveLocally(event, true);
  };

  const perched = spatialMode(props.motionState, props.wallPose) === 'wall_perched';
  // The plain bubble's border, like the halo and the props, wears the active role's accent.
  const accent = rgba(roleAccent(props.activeExpert, customRoles));
  return (
    <div
      className={`kivo-pet-stage${interactive ? ' is-interactive' : ''}`}
      style={{ '--role-accent': accent }}
      data-skin={skin}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onClick={onClick}
      onContextMenu={onContextMenu}
    >
      <canvas
        ref={canvasRef}
        className="kivo-pet-canvas"
        width={180 * ratio}
        height={220 * ratio}
        data-clip=""
        data-drawn=""
        data-render-mode="normal"
        data-sheets="loading"
        data-decoded=""
      />
      {bubbleText && (
        <SpeechBubble
          text={bubbleText}
          interactive={magicBubbleInteractive}
          perched={perched}
          onClick={onMagicBubbleClick}
        />
      )}
      {showHitboxGrid && (
        <div className={`kivo-pet-hitbox${perched ? ' is-perched' : ''}`} aria-hidden="true" />
      )}
    </div>
  );
}
