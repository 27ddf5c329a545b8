// The skin picker's choices and the skin the pet wears.
import { useCallback } from 'react';
import { usePetSkin } from '../pet-box/usePetSkin.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { normalizeSkinId, saveStoredSkin } from '../shared/storage/skin.js';

export const SKIN_CHOICES = Object.freeze([
  { id: 'classic', zh: '星月学院', en: 'Moonlit Academy', accent: '#7DD3FC', swatches: ['#2A324E', '#F8F3E8', '#F6C658'] },
  { id: 'qingci', zh: '青瓷雲鶴', en: 'Celadon Cranes', accent: '#7FA99B', swatches: ['#516F66', '#EEF4E8', '#A7C7B7'] },
  { id: 'jinli', zh: '錦鯉燈會', en: 'Koi Lantern', accent: '#E2A346', swatches: ['#9A312D', '#FFF3DF', '#E1A64A'] },
  { id: 'shanhai', zh: '山海星圖', en: 'Shanhai Star Atlas', accent: '#7FB8C7', swatches: ['#274B55', '#D1AE72', '#4A7F8C'] },
]);

export function skinLabel(id, locale) {
  const choice = SKIN_CHOICES.find((c) => c.id === id) ?? SKIN_CHOICES[0];
  return locale === 'en' ? choice.en : choice.zh;
}

export function useSkinChoice(bus = crossWindowBus) {
  const skin = usePetSkin(bus);
  const chooseSkin = useCallback((id) => {
    const skinId = normalizeSkinId(id);
    try {
      saveStoredSkin(skinId);
    } catch {
      // The pet still follows the bus message.
    }
    bus.emit({ type: BusMessage.PET_SKIN_CHANGED, skinId });
  }, [bus]);
  return [skin, chooseSkin];
}
