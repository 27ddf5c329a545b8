import { afterEach, describe, expect, it, vi } from 'vitest';
import { BUS_EVENT, CrossWindowBus } from './CrossWindowBus.js';
import { installFakeShell, removeFakeShell, settle } from '../../test-support/fakeShell.js';

afterEach(() => removeFakeShell());

describe('bus inside the application', () => {
  it('rides on the shell event and reaches the sender only after emit returned, once', async () => {
    const shell = installFakeShell();
    const bus = new CrossWindowBus();
    const seen = [];
    bus.subscribe((message) => seen.push(message));
    await vi.waitFor(() => expect(shell.listenerCount(BUS_EVENT)).toBe(1));

    bus.emit({ type: 'PET_SKIN_CHANGED', skinId: 'jinli' });
    expect(seen).toEqual([]);
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    await settle();

    expect(shell.emitted).toEqual([{ event: BUS_EVENT, payload: { type: 'PET_SKIN_CHANGED', skinId: 'jinli' } }]);
    expect(seen).toEqual([{ type: 'PET_SKIN_CHANGED', skinId: 'jinli' }]);
    expect(bus.channel).toBeNull();
  });

  it('delivers to its own page only when emitting fails', async () => {
    const shell = installFakeShell();
    shell.failEmit = true;
    const bus = new CrossWindowBus();
    const seen = [];
    bus.subscribe((message) => seen.push(message.type));
    await vi.waitFor(() => expect(shell.listenerCount(BUS_EVENT)).toBe(1));

    bus.emit({ type: 'OPTIMIZER_COPIED' });
    await settle();
    expect(seen).toEqual(['OPTIMIZER_COPIED']);
  });

  it('also delivers locally when the shell event module cannot load', async () => {
    installFakeShell();
    const bus = new CrossWindowBus({ loadEvent: () => Promise.reject(new Error('offline')) });
    const handler = vi.fn();
    bus.subscribe(handler);
    bus.emit({ type: 'OPTIMIZER_TOGGLE' });
    await settle();
    expect(handler).toHaveBeenCalledExactlyOnceWith({ type: 'OPTIMIZER_TOGGLE' });
  });

  it('leaves no shell listener behind when unsubscribed before listening was set up', async () => {
    const shell = installFakeShell();
    const bus = new CrossWindowBus();
    const handler = vi.fn();
    const unsubscribe = bus.subscribe(handler);
    unsubscribe();
    await settle();

    expect(shell.listenerCount(BUS_EVENT)).toBe(0);
    shell.deliver(BUS_EVENT, { type: 'LOCALE_CHANGED', locale: 'en' });
    expect(handler).not.toHaveBeenCalled();
  });

  it('stops hearing other pages after unsubscribing, and survives a refused listen', async () => {
    const shell = installFakeShell();
    const bus = new CrossWindowBus();
    const handler = vi.fn();
    const unsubscribe = bus.subscribe(handler);
    await vi.waitFor(() => expect(shell.listenerCount(BUS_EVENT)).toBe(1));
    shell.deliver(BUS_EVENT, { type: 'PERSONAS_UPDATED' });
    unsubscribe();
    shell.deliver(BUS_EVENT, { type: 'PERSONAS_UPDATED' });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(shell.listenerCount(BUS_EVENT)).toBe(0);

    shell.failListen = true;
    const deaf = vi.fn();
    expect(() => bus.subscribe(deaf)).not.toThrow();
    await settle();
    expect(shell.listenerCount(BUS_EVENT)).toBe(0);
  });
});

describe('bus in a plain browser', () => {
  it('calls its own handlers synchronously and reaches another page once over the channel', async () => {
    const first = new CrossWindowBus();
    const second = new CrossWindowBus();
    const own = [];
    const other = [];
    first.subscribe((message) => own.push(message));
    second.subscribe((message) => other.push(message));

    first.emit({ type: 'LOCALE_CHANGED', locale: 'en' });
    expect(own).toEqual([{ type: 'LOCALE_CHANGED', locale: 'en' }]);
    await vi.waitFor(() => expect(other).toEqual([{ type: 'LOCALE_CHANGED', locale: 'en' }]));
    await settle();
    expect(own).toHaveLength(1);
    expect(first.channel.name).toBe('kivo-tovli-bus');
    first.channel.close();
    second.channel.close();
  });

  it('stays local without BroadcastChannel, and a throwing handler does not stop the others', () => {
    vi.stubGlobal('BroadcastChannel', undefined);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const bus = new CrossWindowBus();
    const later = vi.fn();
    bus.subscribe(() => {
      throw new Error('handler bug');
    });
    bus.subscribe(later);
    expect(() => bus.emit({ type: 'CUSTOM_ART_UPDATED' })).not.toThrow();
    expect(later).toHaveBeenCalledOnce();
    expect(bus.channel).toBeNull();
    vi.unstubAllGlobals();
  });
});
