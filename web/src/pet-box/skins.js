// The skins Kivo can wear, with their labels and picker colours.
export const SKINS = Object.freeze([
  { id: 'classic', zh: '星月学院', en: 'Moonlit Academy', accent: '#7DD3FC', swatches: ['#2A324E', '#F8F3E8', '#F6C658'] },
  { id: 'qingci', zh: '青瓷雲鶴', en: 'Celadon Cranes', accent: '#7FA99B', swatches: ['#516F66', '#EEF4E8', '#A7C7B7'] },
  { id: 'jinli', zh: '錦鯉燈會', en: 'Koi Lantern', accent: '#E2A346', swatches: ['#9A312D', '#FFF3DF', '#E1A64A'] },
  { id: 'shanhai', zh: '山海星圖', en: 'Shanhai Star Atlas', accent: '#7FB8C7', swatches: ['#274B55', '#D1AE72', '#4A7F8C'] },
]);

export function skinLabel(id, locale) {
  const skin = SKINS.find((s) => s.id === id) ?? SKINS[0];
  return locale === 'en' ? skin.en : skin.zh;
}
