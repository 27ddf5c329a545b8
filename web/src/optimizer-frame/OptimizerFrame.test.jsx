import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OptimizerFrame } from './OptimizerFrame.jsx';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';

// The viewport's padding from the stylesheet, which jsdom does not load.
const style = document.createElement('style');
style.textContent = '.kivo-optimizer-viewport { padding: 6px 9px; }';
document.head.append(style);

let container;
let root;
let panelProps;
let panelHeight;

function StubPanel(props) {
  panelProps = props;
  const attach = (element) => {
    if (element) element.getBoundingClientRect = () => ({ height: panelHeight });
    props.panelRef?.(element);
  };
  return <section ref={attach} className="kivo-glass-panel" />;
}

async function render() {
  await act(async () => {
    root.render(<OptimizerFrame Panel={StubPanel} />);
  });
  await act(() => settle());
}

const viewport = () => container.querySelector('.kivo-optimizer-viewport');

let teardown;
beforeEach(() => {
  panelHeight = 300.2;
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

function answeringShell(extra = {}) {
  return installFakeShell({
    answers: {
      fit_optimizer_height: null,
      report_optimizer_painted: null,
      set_pinned_state: null,
      dismiss_optimizer_and_restore_focus: null,
      'plugin:window|hide': null,
      'plugin:window|start_dragging': null,
      ...extra,
    },
  });
}

describe('optimizer window frame inside the application', () => {
  it('lays eight grips and follows the placement events', async () => {
    const shell = answeringShell();
    await render();
    const zones = [...container.querySelectorAll('.kivo-resize-zone')].map((zone) => zone.className);
    expect(zones).toEqual(['is-n', 'is-s', 'is-w', 'is-e', 'is-nw', 'is-ne', 'is-sw', 'is-se'].map((c) => `kivo-resize-zone ${c}`));
    expect(viewport().className).toBe('kivo-optimizer-viewport');
    expect(panelProps.pointerSide).toBe('right');

    await act(async () => shell.deliver('kivo://popup-placement', { visible: true, pointerSide: 'left', x: 1, y: 2 }));
    expect(panelProps.pointerSide).toBe('left');
    await act(async () => shell.deliver('kivo://popup-placement', { visible: true }));
    expect(panelProps.pointerSide).toBe('right');

    await act(async () => shell.deliver('kivo://optimizer-manual-height', true));
    expect(viewport().classList.contains('is-manually-sized')).toBe(true);
    expect(panelProps.pointerSide).toBe('none');

    await act(async () => shell.deliver('kivo://optimizer-opened', { visible: true, pointerSide: 'left' }));
    expect(viewport().classList.contains('is-manually-sized')).toBe(false);
    expect(panelProps.pointerSide).toBe('left');
    expect(panelProps.focusSignal).toBe(1);
  });

  it('reports heights on arming and on every opening, never while manually sized', async () => {
    const shell = answeringShell();
    await render();
    expect(shell.commands('fit_optimizer_height')).toEqual([{ height: 313 }]);

    await act(async () => shell.deliver('kivo://optimizer-manual-height', true));
    panelHeight = 350;
    await act(async () => shell.deliver('kivo://popup-placement', { pointerSide: 'left' }));
    expect(shell.commands('fit_optimizer_height')).toEqual([{ height: 313 }]);

    panelHeight = 300.2;
    await act(async () => shell.deliver('kivo://optimizer-opened', { pointerSide: 'right' }));
    await act(async () => shell.deliver('kivo://optimizer-opened', { pointerSide: 'right' }));
    expect(shell.commands('fit_optimizer_height')).toEqual([{ height: 313 }, { height: 313 }, { height: 313 }]);
  });

  it('says it painted at the viewport size after arming and after every opening', async () => {
    const frames = [];
    const raf = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    const runFrame = () => frames.splice(0).forEach((callback) => callback());
    try {
      const shell = answeringShell();
      await render();
      runFrame();
      runFrame();
      const size = { width: window.innerWidth, height: window.innerHeight };
      expect(shell.commands('report_optimizer_painted')).toEqual([size]);

      await act(async () => shell.deliver('kivo://optimizer-opened', { pointerSide: 'right' }));
      runFrame();
      expect(shell.commands('report_optimizer_painted')).toEqual([size]);
      runFrame();
      expect(shell.commands('report_optimizer_painted')).toEqual([size, size]);
    } finally {
      raf.mockRestore();
    }
  });

  it('closes by telling the pet first, then asking the native side to hide the panel', async () => {
    const shell = answeringShell();
    await render();
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();

    await act(async () => panelProps.onClose());
    await act(() => settle());
    expect(shell.emitted).toContainEqual({ event: 'kivo://bus', payload: { type: 'OPTIMIZER_CLOSED' } });
    expect(document.activeElement).not.toBe(input);
    expect(shell.commands('dismiss_optimizer_and_restore_focus')).toEqual([{}]);
    expect(shell.commands('plugin:window|hide')).toEqual([]);
    input.remove();
  });

  it('hides the window itself when the native dismissal fails', async () => {
    const shell = answeringShell({
      dismiss_optimizer_and_restore_focus: () => {
        throw 'poisoned lock: another task failed inside';
      },
    });
    await render();
    await act(async () => panelProps.onAutoCollapseAfterCopy());
    await act(() => settle());
    expect(shell.commands('plugin:window|hide')).toEqual([{ label: 'optimizer' }]);
  });

  it('pins, drags from the header and relays the panel moments', async () => {
    const shell = answeringShell();
    await render();
    await act(async () => panelProps.onTogglePin());
    expect(panelProps.pinned).toBe(true);
    await act(async () => panelProps.onHeaderDragStart({ button: 2 }));
    expect(panelProps.pointerSide).toBe('right');
    await act(async () => panelProps.onHeaderDragStart({ button: 0 }));
    expect(panelProps.pointerSide).toBe('none');
    panelProps.onThinkingStart('software_architect');
    panelProps.onOptimizeDone('software_architect');
    panelProps.onPromptCopied();
    await act(() => settle());

    expect(shell.commands('set_pinned_state')).toEqual([{ pinned: true }]);
    expect(shell.commands('plugin:window|start_dragging')).toEqual([{ label: 'optimizer' }]);
    expect(shell.emitted.map((entry) => entry.payload)).toEqual([
      { type: 'OPTIMIZER_THINKING_START', activeExpert: 'software_architect' },
      { type: 'OPTIMIZER_DONE', activeExpert: 'software_architect' },
      { type: 'OPTIMIZER_COPIED' },
    ]);
  });

  it('keeps working when the placement listeners are refused', async () => {
    const shell = answeringShell();
    shell.failListen = true;
    await render();
    await act(async () => shell.deliver('kivo://popup-placement', { pointerSide: 'left' }));
    expect(panelProps.pointerSide).toBe('right');
  });
});

describe('optimizer window frame in a plain browser', () => {
  it('marks the preview, sends no command and only announces the close', async () => {
    await render();
    expect(viewport().classList.contains('is-preview')).toBe(true);
    const heard = vi.fn();
    const unsubscribe = crossWindowBus.subscribe(heard);
    await act(async () => {
      panelProps.onClose();
      panelProps.onTogglePin();
      panelProps.onHeaderDragStart({ button: 0 });
    });
    unsubscribe();
    expect(heard).toHaveBeenCalledExactlyOnceWith({ type: 'OPTIMIZER_CLOSED' });
    expect(panelProps.pinned).toBe(true);
    expect(panelProps.pointerSide).toBe('right');
  });
});
