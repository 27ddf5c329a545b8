// Texts a Linux user meets in the onboarding, the output card and the hub footer, in both locales:
// key names come from the registered shortcut and the platform, and a failed update check is a
// short line in the page's language with the native detail kept for the tip.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { altKeyName, shortcutDisplay } from '../shared/i18n/keyNames.js';
import { PerchStep } from '../perch-settings/PerchRows.jsx';
import { OutputCard } from '../optimizer-panel/OutputCard.jsx';
import { SettingsFooter, UpdateSettings } from './UpdateSettings.jsx';
import { UP_TO_DATE } from '../optimizer-panel/update/useAppUpdate.js';

const LINUX = { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' };
const MAC = { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' };

let container;
let root;
let teardown;
beforeEach(() => {
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());
const q = (selector) => container.querySelector(selector);
const render = (node) => act(async () => root.render(node));

describe('key names', () => {
  it.each([
    ['Alt+Space', 'Alt + Space', 'Option + Space'],
    ['option+e', 'Alt + E', 'Option + E'],
    ['CmdOrCtrl+Shift+K', 'Ctrl + Shift + K', 'Cmd + Shift + K'],
    ['Super + F5', 'Super + F5', 'Cmd + F5'],
    [' ctrl + + space ', 'Ctrl + Space', 'Ctrl + Space'],
  ])('%s shows as %s on Linux and %s on a Mac', (accelerator, linux, mac) => {
    expect(shortcutDisplay(accelerator, LINUX)).toBe(linux);
    expect(shortcutDisplay(accelerator, MAC)).toBe(mac);
  });

  it('names the Alt key by the platform', () => {
    expect(altKeyName(LINUX)).toBe('Alt');
    expect(altKeyName(MAC)).toBe('Option');
  });
});

describe('onboarding texts', () => {
  it.each([
    ['zh-CN', '2/3 · 精选敲击伴奏与互动音效', '已为你默认开启清脆石子音（专注档 42%），点击下方卡片即可实时试听切换：',
      '3/3 · 输入框跟随与对话线拖动', '授权辅助功能后，Kivo会自动趴在外部输入框沿上伴写，并支持沿对话线水平拖动调整位置。'],
    ['en', '2/3 · Curated Typing & Companion Audio', 'Crisp Pebble sound (42% focus volume) is enabled by default. Click any card to audition live:',
      '3/3 · Input Rim Perch & Rail Drag', 'Grant Accessibility so Kivo perches on external input rims and slides horizontally along the dialog line.'],
  ])('steps 2 and 3 carry their numbering and texts (%s)', (locale, step2Title, step2Desc, step3Title, step3Desc) => {
    const texts = UiDictionary[locale];
    expect([texts.onboardingStep2Title, texts.onboardingStep2Desc, texts.onboardingStep3Title, texts.onboardingStep3Desc])
      .toEqual([step2Title, step2Desc, step3Title, step3Desc]);
  });

  const perchSettings = {
    perch: { autoPerchEnabled: true, accessibilityTrusted: true, currentlyPerched: false },
    error: null,
    setAutoPerch: () => {},
    requestAccessibility: () => {},
  };

  it.each([
    ['en', 'Alt+Space', '✦ Pro tip: Slide Kivo horizontally along any input rim to adjust position; press Alt + Space anytime.'],
    ['en', 'CmdOrCtrl+Shift+K', '✦ Pro tip: Slide Kivo horizontally along any input rim to adjust position; press Ctrl + Shift + K anytime.'],
    ['zh-CN', 'Alt+Space', '✦ 交互小贴士：趴墙时左右拖动可沿对话线顺滑移动并自动记忆位置；Alt + Space 随时唤出面板。'],
    ['zh-CN', undefined, '✦ 交互小贴士：趴墙时左右拖动可沿对话线顺滑移动并自动记忆位置；Alt + Space 随时唤出面板。'],
  ])('the perch step names the panel shortcut in force (%s, %s)', async (locale, shortcut, tip) => {
    const texts = UiDictionary[locale];
    await render(<PerchStep texts={texts} perchSettings={perchSettings} panelShortcut={shortcut} />);
    expect(q('.kivo-settings-card-title').textContent.trim()).toBe(texts.onboardingStep3Title);
    expect(q('.kivo-onboarding-tip-box').textContent.trim()).toBe(tip);
    expect(container.textContent).not.toContain('Option');
  });
});

describe('copy tip', () => {
  it.each([
    ['en', 'Copy the result; hold Alt while copying to keep the panel open'],
    ['zh-CN', '复制结果；按住 Alt 复制可让面板保持展开'],
  ])('names the Alt key of this platform (%s)', async (locale, tip) => {
    await render(
      <OutputCard texts={UiDictionary[locale]} locale={locale} output="done" generating={false} copied={false}
        triage={null} missing={[]} onCopy={() => {}} onAppend={() => {}} />,
    );
    expect(q('.kivo-copy-btn').title).toBe(tip);
  });
});

describe('update check outcome', () => {
  const nativeDetail = '更新检查失败：所有更新源均不可用（https://updates.example.invalid/manifest.json 连接超时，已重试 3 次）';
  const base = { version: '2.1.7', checking: false, pendingUpdate: null, manualCheck: () => {} };

  it.each([
    ['en', 'UPDATE_CHECK_UNAVAILABLE', 'Update server unreachable'],
    ['en', 'HTTP_CLIENT_INIT_FAILED', 'Update check failed'],
    ['zh-CN', 'UPDATE_CHECK_UNAVAILABLE', '无法连接更新服务器'],
    ['zh-CN', 'HTTP_CLIENT_INIT_FAILED', '检查更新失败'],
  ])('a failed check is a short line in the footer, the detail on hover and below in the card (%s, %s)', async (locale, code, line) => {
    const texts = UiDictionary[locale];
    const update = { ...base, checkStatus: nativeDetail, checkErrorCode: code };
    await render(
      <>
        <SettingsFooter texts={texts} update={update} preferences={{}} />
        <UpdateSettings texts={texts} update={update} preferences={{}} onChannel={() => {}} onApplyEndpoint={() => {}} />
      </>,
    );
    const link = q('.kivo-settings-footer-link');
    expect(link.textContent).toBe(line);
    expect(link.title).toBe(nativeDetail);
    expect(q('[data-testid="update-check-status"]').firstChild.textContent).toBe(line);
    expect(q('[data-testid="update-check-detail"]').textContent).toBe(nativeDetail);
  });

  it.each([['en', 'You are on the latest version'], ['zh-CN', '当前已是最新版本']])(
    'an up-to-date check keeps its plain line without a tip (%s)',
    async (locale, line) => {
      await render(<SettingsFooter texts={UiDictionary[locale]} update={{ ...base, checkStatus: UP_TO_DATE, checkErrorCode: null }} preferences={{}} />);
      expect(q('.kivo-settings-footer-link').textContent).toBe(line);
      expect(q('.kivo-settings-footer-link').hasAttribute('title')).toBe(false);
    },
  );
});
