// The banner's progress bar width and text for the last progress event.

export function progressPercent(progress) {
  const percent = progress?.percent;
  return typeof percent === 'number' && Number.isFinite(percent) ? Math.min(100, Math.max(4, percent)) : 35;
}

const TEXTS = {
  'zh-CN': {
    none: '正在准备更新…',
    downloading: (n) => `正在下载更新包${n}…`,
    verifying: '正在校验 Ed25519 数字签名…',
    replacing: '正在原子替换应用包…',
    done: '更新已完成！重启应用即可生效。',
    error: '更新未完成',
  },
  en: {
    none: 'Preparing…',
    downloading: (n) => `Downloading${n}…`,
    verifying: 'Verifying Ed25519 signature…',
    replacing: 'Replacing app bundle…',
    done: 'Update installed! Restart to apply.',
    error: 'Update failed',
  },
};

export function progressText(progress, locale) {
  const texts = TEXTS[locale === 'en' ? 'en' : 'zh-CN'];
  switch (progress?.phase) {
    case undefined:
      return texts.none;
    case 'downloading': {
      const percent = progress.percent;
      return texts.downloading(typeof percent === 'number' && Number.isFinite(percent) ? ` ${percent}%` : '');
    }
    case 'verifying':
      return texts.verifying;
    case 'extracting':
    case 'installing':
      return texts.replacing;
    case 'done':
      return texts.done;
    case 'error':
      return texts.error;
    default:
      return texts.none;
  }
}
