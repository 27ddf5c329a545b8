// What the sound controls do: every change is saved as the `audio` record at once and heard at
// once through a preview (the audio thread inside the application, the page synthesiser outside).
import { useCallback, useMemo, useRef } from 'react';
import { previewNativeTone } from '../shared/sound/soundCommands.js';
import { AUTO_CYCLE } from './pianoCatalog.js';
import { previewToneMode } from './toneSynth.js';

export const VOLUME_MIN_PERCENT = 5;
export const VOLUME_STEP_PERCENT = 5;

/** The two stored volumes for a slider position in percent (5..100). */
export function volumesForPercent(percent) {
  const p = Math.min(100, Math.max(VOLUME_MIN_PERCENT, Math.round(Number(percent) || 0)));
  return { interactionVolume: p / 100, typingVolume: Math.round(p * 0.72) / 100 };
}

export function percentForVolume(interactionVolume) {
  return Math.round((Number(interactionVolume) || 0) * 100);
}

export const currentToneMode = (audio) => audio?.typingToneMode || 'pebble';
export const isMelodicMode = (mode) => mode === 'piano' || mode === 'music_box';

/**
 * The sound handlers over the panel's current `audio` and its updater (which merges the partial
 * record into the preferences and saves them). `preview` plays a mode/piece both ways.
 */
export function createSoundHandlers({ getAudio, updateAudio, lastSinglePiece, preview = previewBoth }) {
  const previewWith = (mode, piece) => preview(mode, piece, getAudio()?.interactionVolume ?? 0.58);
  const handlers = {
    setVolumePercent(percent) {
      updateAudio(volumesForPercent(percent));
    },
    selectToneMode(mode) {
      updateAudio({ typingToneMode: mode });
      previewWith(mode, getAudio()?.pianoPiece || 'fur_elise');
    },
    selectPiece(id) {
      const mode = currentToneMode(getAudio()) === 'music_box' ? 'music_box' : 'piano';
      if (id !== AUTO_CYCLE) lastSinglePiece.current = id;
      updateAudio({ typingToneMode: mode, pianoPiece: id });
      previewWith(mode, id);
    },
    audition() {
      const audio = getAudio();
      previewWith(currentToneMode(audio), audio?.pianoPiece || 'fur_elise');
    },
    toggleAutoCycle() {
      const piece = getAudio()?.pianoPiece;
      handlers.selectPiece(piece === AUTO_CYCLE ? lastSinglePiece.current : AUTO_CYCLE);
    },
  };
  return handlers;
}

export function previewBoth(mode, piece, volume) {
  previewNativeTone(mode, piece);
  previewToneMode(mode, volume, piece);
}

/**
 * Handlers bound to the latest `audio`. The last single piece starts as "fur_elise" and follows
 * every single piece the record holds: the loaded one, then each one picked.
 */
export function useSoundHandlers(audio, updateAudio) {
  const audioRef = useRef(audio);
  audioRef.current = audio;
  const lastSinglePiece = useRef('fur_elise');
  if (audio?.pianoPiece && audio.pianoPiece !== AUTO_CYCLE) lastSinglePiece.current = audio.pianoPiece;
  const update = useCallback((partial) => updateAudio(partial), [updateAudio]);
  return useMemo(
    () => createSoundHandlers({ getAudio: () => audioRef.current, updateAudio: update, lastSinglePiece }),
    [update],
  );
}
