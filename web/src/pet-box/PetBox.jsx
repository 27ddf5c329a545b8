// The pet window's page: the controller's state, the companion engine's presentation and the
// character, wired to the native events, the bus and the pointer.
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore, loadShellEvent } from '../shared/app/shellModules.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { EventsNotice } from '../shared/app/EventsNotice.jsx';
import { KeepingNotice } from '../shared/app/KeepingNotice.jsx';
import { BusMessage } from '../shared/bus/messages.js';
import { readStoredLocale, watchStoredLocale } from '../shared/storage/locale.js';
import { useCompanion } from '../pet/engine/useCompanion.js';
import { PET_EVENTS, PetController } from '../pet/controller/PetController.js';
import { KivoCharacter } from '../pet/render/KivoCharacter.jsx';
import { clickAction, hitsBody, isClickSuppressed, spatialMode, touchZone } from '../pet/render/pointerRules.js';
import { followPreferencesLocale } from './preferencesLocale.js';
import { PreviewPress } from './previewPress.js';
import { usePetSkin } from './usePetSkin.js';

function createController() {
  const insideApp = isInsideApp();
  return new PetController({
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (id) => clearTimeout(id),
    texts: (locale) => UiDictionary[locale] ?? UiDictionary['zh-CN'],
    invoke: (command, args) => loadShellCore().then(({ invoke }) => invoke(command, args)),
    emitBus: (message) => crossWindowBus.emit(message),
    insideApp,
    localDate: () => new Date(),
  }, { locale: readStoredLocale() });
}

export function PetBox({ showHitboxGrid = false }) {
  const controller = useMemo(createController, []);
  const subscribe = useMemo(() => (fn) => controller.subscribe(fn), [controller]);
  const s = useSyncExternalStore(subscribe, () => controller.snapshot());
  const skin = usePetSkin();
  const companion = useCompanion(
    s.locale,
    () => controller.engineBlocked(),
    (reason) => controller.engineInterrupted(reason),
  );
  const interruptRef = useRef(companion.interrupt);
  interruptRef.current = companion.interrupt;
  controller.env.interruptEngine = () => interruptRef.current(null);
  const press = useMemo(() => new PreviewPress(), []);

  useEffect(() => {
    const stopBus = crossWindowBus.subscribe((message) => controller.handleBus(message));
    // The panel applies the stored preferences' locale to the page storage without a bus message,
    // often before this page listens: the storage is followed, and inside the program the stored
    // preferences too, which hold the locale whether or not a panel page ever ran in this browser.
    const followLocale = (locale) => controller.handleBus({ type: BusMessage.LOCALE_CHANGED, locale });
    const stopLocale = watchStoredLocale(followLocale);
    followLocale(readStoredLocale());
    const stopPreferencesLocale = followPreferencesLocale(followLocale);
    const stops = [];
    let stopped = false;
    if (controller.env.insideApp) {
      loadShellEvent()
        .then(({ listen }) => Promise.all(PET_EVENTS.map((name) => listen(name, (e) => controller.handleEvent(name, e?.payload)))))
        .then((list) => list.forEach((stop) => (stopped ? stop?.() : stops.push(stop))))
        .catch(() => {});
    }
    const onMove = (event) => {
      controller.pointerMoved(event.buttons);
      const drag = press.move(event.screenX, event.screenY, Date.now());
      if (drag) controller.onDragMotion(drag);
    };
    const onUp = () => {
      const drag = press.up();
      if (drag) controller.onDragMotion(drag);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    controller.start();
    return () => {
      stopped = true;
      stopBus();
      stopLocale();
      stopPreferencesLocale();
      stops.forEach((stop) => stop?.());
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      controller.dispose();
    };
  }, [controller, press]);

  const perched = s.perched;
  const shown = controller.shownState();
  const insideApp = controller.env.insideApp;
  const wallPose = perched || (!insideApp && companion.pose) ? companion.pose : null;
  const casting = controller.castingVisuals();
  const magicText = typeof s.magic?.bubbleText === 'string' && s.magic.bubbleText ? s.magic.bubbleText : null;
  const bubbleText = magicText ?? s.bubble ?? companion.bubbleText;
  const mode = spatialMode(shown, wallPose);

  const onStageActivate = (point, { optionHeld, button }) => {
    const now = Date.now();
    const suppressed = isClickSuppressed({ dragging: controller.dragging, lastDragEndAt: controller.lastDragEndAt, now });
    if (insideApp && suppressed) return;
    const result = clickAction({
      suppressed, ...point, mode, now, optionHeld, rightButton: button === 2,
      lastAcceptedAt: insideApp ? -Infinity : controller.lastAcceptedClickAt,
    });
    if (result.action === 'none') return;
    if (!insideApp) controller.lastAcceptedClickAt = now;
    if (result.action === 'toggle') controller.toggle();
    else controller.touchZone(result.zone);
  };

  // In the application the native side owns presses and drags.
  const onMouseDown = (event) => {
    if (insideApp || event.button !== 0) return;
    press.down(event.screenX, event.screenY, mode === 'wall_perched', Date.now());
  };

  const onContextMenu = (event) => {
    event.preventDefault();
    const rect = event.currentTarget.getBoundingClientRect();
    const x = event.clientX - rect.left;
    const y = event.clientY - rect.top;
    if (!(event.shiftKey || event.metaKey) && !hitsBody(x, y, mode)) return;
    controller.secondaryClick(touchZone(x, y, mode), { shift: event.shiftKey, meta: event.metaKey });
  };

  return (
    <div
      className="kivo-pet-box"
      lang={s.locale}
      data-locale={s.locale}
      data-skin={skin}
      data-motion={shown}
      data-wall-state={perched ? 'perched' : companion.state}
      data-emotion={companion.emotion}
      onMouseDown={onMouseDown}
      onContextMenu={onContextMenu}
    >
      <KivoCharacter
        skin={skin}
        motionState={shown}
        motionSerial={s.motionSerial}
        cancelSerial={companion.cancelSerial}
        wallPose={wallPose}
        ambient={perched ? null : companion.ambient}
        reactionCue={s.reactionCue}
        expression={s.expressionOverride ?? companion.expression}
        activeExpert={s.activeExpert}
        expertShowcase={s.showcase || casting}
        keyStrike={s.keyStrike}
        copiedPulseSeq={s.copiedPulseSeq}
        impulseSeq={s.impulseSeq}
        panelOpenedSeq={s.panelOpenedSeq}
        impulseStrength={s.impulseStrength}
        facingDir={s.facingDir}
        dragVx={s.dragVx}
        railSliding={s.railSliding}
        landImpulseSeq={s.landImpulseSeq}
        gazeOffset={s.gazeOffset}
        particleBurst={s.particleBurst}
        magicCasting={casting}
        farewell={s.farewell}
        bubbleText={bubbleText}
        magicBubbleInteractive={Boolean(magicText) && controller.magicBubbleInteractive()}
        onMagicBubbleClick={() => controller.magicBubbleClick()}
        showHitboxGrid={showHitboxGrid}
        onStageActivate={onStageActivate}
      />
      <KeepingNotice texts={UiDictionary[s.locale] ?? UiDictionary['zh-CN']} />
      <EventsNotice texts={UiDictionary[s.locale] ?? UiDictionary['zh-CN']} />
    </div>
  );
}
