// The seventeen pieces the typing piano and music box play, with what the search matches on.
const entry = (id, titleZh, titleEn, composerZh, composerEn, category, tagZh, tagEn, previewMidi, searchTokens) =>
  Object.freeze({
    id, titleZh, titleEn, composerZh, composerEn, category, tagZh, tagEn,
    previewMidi: Object.freeze(previewMidi),
    searchTokens: Object.freeze(searchTokens),
  });

export const PIANO_CATALOG = Object.freeze([
  entry('fur_elise', '致爱丽丝', 'Für Elise', '贝多芬', 'Ludwig van Beethoven', 'lively', '经典首选', 'Iconic',
    [76, 75, 76, 75, 76, 71],
    ['致爱丽丝', '致愛麗絲', '爱丽丝', 'fur elise', 'für elise', 'beethoven', '贝多芬', 'zhiailisi', 'zals', 'bdf']),
  entry('turkish_march', '土耳其进行曲', 'Turkish March', '莫扎特', 'Wolfgang Amadeus Mozart', 'lively', '高速绝配', 'Fast Flow',
    [71, 69, 68, 69, 72, 74],
    ['土耳其进行曲', '土耳其進行曲', '土耳其', 'turkish march', 'rondo alla turca', 'k331', 'mozart', '莫扎特', 'tuerqijinxingqu', 'teq', 'mzt']),
  entry('minuet_in_g', 'G大调小步舞曲', 'Minuet in G', '佩措尔德', 'Christian Petzold', 'lively', '清新律动', 'Baroque',
    [74, 67, 69, 71, 72, 74],
    ['小步舞曲', 'g大调小步舞曲', 'g大調小步舞曲', 'minuet in g', 'minuet', 'anna magdalena', 'petzold', '佩措尔德', 'xiaobuwuqu', 'xbwq', 'pced']),
  entry('spring_vivaldi', '四季 · 春', 'Four Seasons: Spring', '维瓦尔第', 'Antonio Vivaldi', 'lively', '明快朝气', 'Bright',
    [76, 80, 80, 80, 78, 76],
    ['四季', '春', '四季春', 'four seasons', 'spring', 'la primavera', 'vivaldi', '维瓦尔第', '維瓦爾第', 'sijichun', 'sjc', 'wwed']),
  entry('la_campanella', '钟', 'La Campanella', '李斯特', 'Franz Liszt', 'lively', '晶莹跳跃', 'Virtuoso',
    [71, 83, 71, 83, 81, 79],
    ['钟', '鐘', '钟声', 'la campanella', 'campanella', 'the little bell', 'liszt', '李斯特', 'zhong', 'lst']),
  entry('moonlight', '月光奏鸣曲', 'Moonlight Sonata', '贝多芬', 'Ludwig van Beethoven', 'serene', '深邃沉静', 'Deep Focus',
    [68, 61, 64, 68, 68, 69],
    ['月光奏鸣曲', '月光奏鳴曲', '月光曲', 'moonlight sonata', 'moonlight', 'sonata 14', 'beethoven', '贝多芬', 'yueguangzoumingqu', 'ygzmq', 'bdf']),
  entry('clair_de_lune', '月光 (印象派)', 'Clair de Lune', '德彪西', 'Claude Debussy', 'serene', '梦幻流光', 'Dreamy',
    [80, 77, 75, 77, 75, 73],
    ['月光', '印象派', 'clair de lune', 'suite bergamasque', 'debussy', '德彪西', 'yueguang', 'yg', 'dbx']),
  entry('chopin_nocturne', '降E大调夜曲', 'Nocturne Op.9 No.2', '肖邦', 'Frédéric Chopin', 'serene', '浪漫夜曲', 'Nocturne',
    [70, 79, 77, 79, 77, 75],
    ['夜曲', '降e大调夜曲', '降e大調夜曲', 'nocturne', 'op 9', 'chopin', '肖邦', 'yequ', 'yq', 'xb']),
  entry('gymnopedie_no1', '裸体歌舞 第一号', 'Gymnopédie No. 1', '萨蒂', 'Erik Satie', 'serene', '极简空灵', 'Minimal',
    [78, 81, 79, 78, 73, 71],
    ['裸体歌舞', '裸體歌舞', '吉诺佩第', 'gymnopedie', 'gymnopédie', 'satie', '萨蒂', '薩蒂', 'luotigewu', 'ltgw', 'sd']),
  entry('traumerei', '梦幻曲', 'Träumerei', '舒曼', 'Robert Schumann', 'serene', '温柔诗意', 'Poetic',
    [60, 65, 64, 65, 69, 72],
    ['梦幻曲', '夢幻曲', 'traumerei', 'träumerei', 'kinderszenen', 'dreaming', 'schumann', '舒曼', 'menghuanqu', 'mhq', 'sm']),
  entry('canon_in_d', 'D大调卡农', 'Canon in D', '帕赫贝尔', 'Johann Pachelbel', 'lyrical', '治愈长流', 'Timeless',
    [78, 76, 74, 73, 71, 69],
    ['卡农', 'd大调卡农', 'd大調卡農', '卡農', 'canon in d', 'canon', 'pachelbel', '帕赫贝尔', 'kanong', 'kn', 'phbe']),
  entry('swan_lake', '天鹅湖', 'Swan Lake', '柴可夫斯基', 'Pyotr Ilyich Tchaikovsky', 'lyrical', '优雅叙事', 'Graceful',
    [78, 71, 73, 74, 76, 78],
    ['天鹅湖', '天鵝湖', 'swan lake', 'swan theme', 'tchaikovsky', '柴可夫斯基', 'tianehu', 'teh', 'ckfsj']),
  entry('liebestraum', '爱之梦 第三号', 'Liebestraum No. 3', '李斯特', 'Franz Liszt', 'lyrical', '深情咏叹', 'Romantic',
    [72, 72, 71, 72, 75, 73],
    ['爱之梦', '愛之夢', 'liebestraum', 'love dream', 'liebestraume', 'liszt', '李斯特', 'aizhimeng', 'azm', 'lst']),
  entry('greensleeves', '绿袖子', 'Greensleeves', '英格兰民谣', 'Traditional', 'lyrical', '古典民谣', 'Folk Ballad',
    [69, 72, 74, 76, 77, 76],
    ['绿袖子', '綠袖子', 'greensleeves', 'green sleeves', 'traditional', 'english folk', '民谣', 'lvxiuzi', 'lxz']),
  entry('ode_to_joy', '欢乐颂', 'Ode to Joy', '贝多芬', 'Ludwig van Beethoven', 'joyful', '庄严昂扬', 'Uplifting',
    [64, 64, 65, 67, 67, 65],
    ['欢乐颂', '歡樂頌', 'ode to joy', 'symphony 9', 'choral', 'beethoven', '贝多芬', 'huanlesong', 'hls', 'bdf']),
  entry('hungarian_dance_5', '匈牙利舞曲 第五号', 'Hungarian Dance No. 5', '勃拉姆斯', 'Johannes Brahms', 'joyful', '热情张力', 'Passionate',
    [62, 67, 70, 74, 70, 79],
    ['匈牙利舞曲', '匈牙利', 'hungarian dance', 'brahms', '勃拉姆斯', 'xiongyaliwuqu', 'xylwq', 'blms']),
  entry('twinkle_variations', '小星星变奏曲', 'Twinkle Variations', '莫扎特', 'Wolfgang Amadeus Mozart', 'joyful', '童趣华彩', 'Playful',
    [72, 72, 79, 79, 81, 81],
    ['小星星', '小星星变奏曲', '小星星變奏曲', 'twinkle', 'ah vous dirai-je maman', 'k265', 'mozart', '莫扎特', 'xiaoxingxing', 'xxx', 'mzt']),
]);

export const AUTO_CYCLE = 'auto_cycle';
export const PIECE_COUNT = PIANO_CATALOG.length;
export const PIECE_CATEGORIES = Object.freeze(['all', 'lively', 'serene', 'lyrical', 'joyful']);

const byId = new Map(PIANO_CATALOG.map((piece) => [piece.id, piece]));

/** True for a catalogue id or "auto_cycle". */
export { isKnownPianoPiece as isValidPiece } from '../shared/preferences/pianoPieces.js';

export function findPiece(id) {
  if (!id || id === AUTO_CYCLE) return undefined;
  return byId.get(id);
}

export function pieceTitle(id, locale) {
  const en = locale === 'en';
  if (id === AUTO_CYCLE) return en ? 'Auto Cycle (17)' : '全曲轮换 (17首)';
  const piece = byId.get(id ?? 'fur_elise') ?? PIANO_CATALOG[0];
  return en ? piece.titleEn : piece.titleZh;
}

function normalizeQuery(text) {
  return String(text ?? '').trim().toLowerCase().replace(/\s+/g, ' ');
}

// Whole words a term can equal or begin: the tokens and the titles and composers, not the tags.
function wordsOf(piece) {
  return [
    ...piece.searchTokens,
    piece.titleZh.toLowerCase(), piece.titleEn.toLowerCase(),
    piece.composerZh.toLowerCase(), piece.composerEn.toLowerCase(),
  ];
}

function haystackOf(piece) {
  return [
    ...wordsOf(piece),
    piece.tagZh.toLowerCase(), piece.tagEn.toLowerCase(),
  ];
}

function termScore(words, term) {
  if (words.some((word) => word === term)) return 100;
  if (words.some((word) => word.startsWith(term))) return 60;
  return 20;
}

/** Entries of the category matching every term, best first; catalogue order without terms or on ties. */
export function searchPieces(text, category = 'all') {
  const query = normalizeQuery(text);
  const terms = query ? query.split(' ') : [];
  const kept = PIANO_CATALOG.filter((piece) => {
    if (category !== 'all' && piece.category !== category) return false;
    const haystack = haystackOf(piece);
    return terms.every((term) => haystack.some((field) => field.includes(term)));
  });
  if (terms.length === 0) return kept;
  return kept
    .map((piece, index) => {
      const words = wordsOf(piece);
      return { piece, index, score: terms.reduce((sum, term) => sum + termScore(words, term), 0) };
    })
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map(({ piece }) => piece);
}
