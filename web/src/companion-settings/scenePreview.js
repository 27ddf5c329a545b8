// The settings card's scene rehearsal: the pet's preview component under the card's prop names.
import { createElement } from 'react';
import { CompanionPreview } from '../pet/preview/CompanionPreview.jsx';
import { readStoredSkin } from '../shared/storage/skin.js';

export default function ScenePreview({ profile, locale, roleId, texts }) {
  return createElement(CompanionPreview, { profile, locale, activeExpert: roleId, texts, skin: readStoredSkin() });
}
