import { describe, expect, it, vi } from 'vitest';
import { armHeightReport } from './heightReport.js';

class FakeResizeObserver {
  static instances = [];
  constructor(callback) {
    this.callback = callback;
    this.disconnect = vi.fn();
    FakeResizeObserver.instances.push(this);
  }
  observe(element) {
    this.element = element;
  }
  fire() {
    this.callback([]);
  }
}

function panelOfHeight(initial) {
  const parent = document.createElement('div');
  parent.style.paddingTop = '6px';
  parent.style.paddingBottom = '6px';
  const panel = document.createElement('section');
  parent.append(panel);
  document.body.append(parent);
  let height = initial;
  panel.getBoundingClientRect = () => ({ height });
  return { panel, setHeight: (value) => (height = value) };
}

describe('height report', () => {
  it('reports the panel height plus the padding, rounded up, and only when it changes', () => {
    const { panel, setHeight } = panelOfHeight(300.2);
    const send = vi.fn();
    const disarm = armHeightReport(panel, send, FakeResizeObserver);
    const observer = FakeResizeObserver.instances.at(-1);
    expect(send.mock.calls).toEqual([[313]]);

    observer.fire();
    setHeight(300.9);
    observer.fire();
    expect(send.mock.calls).toEqual([[313]]);

    setHeight(401);
    observer.fire();
    setHeight(0);
    observer.fire();
    expect(send.mock.calls).toEqual([[313], [413]]);

    disarm();
    expect(observer.disconnect).toHaveBeenCalled();
  });

  it('reports the same height again after being re-armed', () => {
    const { panel } = panelOfHeight(268);
    const send = vi.fn();
    armHeightReport(panel, send, FakeResizeObserver)();
    armHeightReport(panel, send, FakeResizeObserver);
    expect(send.mock.calls).toEqual([[280], [280]]);
  });
});
