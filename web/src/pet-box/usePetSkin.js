// The pet's skin: the stored one, following PET_SKIN_CHANGED and storage events of other pages.
import { useEffect, useState } from 'react';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { StorageKey } from '../shared/storage/keys.js';
import { normalizeSkinId, readStoredSkin } from '../shared/storage/skin.js';

export function usePetSkin(bus = crossWindowBus) {
  const [skin, setSkin] = useState(readStoredSkin);
  useEffect(() => {
    const unsubscribe = bus.subscribe((message) => {
      if (message?.type === BusMessage.PET_SKIN_CHANGED) setSkin(normalizeSkinId(message.skinId));
    });
    const onStorage = (event) => {
      if (event.key === StorageKey.petSkin) setSkin(readStoredSkin());
    };
    window.addEventListener('storage', onStorage);
    return () => {
      unsubscribe();
      window.removeEventListener('storage', onStorage);
    };
  }, [bus]);
  return skin;
}
