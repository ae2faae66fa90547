import { act, cleanup } from '@testing-library/preact';
import { afterEach, beforeAll, beforeEach, vi } from 'vitest';
import type { TovraBridge } from '../src/bridge';
import { otherViews } from '../src/otherViews';
import type { VideoInfo } from '../src/types';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  bridge: TovraBridge;
  /** Every call as [command, args], in order. */
  calls: Array<[string, Record<string, unknown>]>;
  callsOf(command: string): Array<Record<string, unknown>>;
  emit(event: string, payload: unknown): void;
  listenerCount(): number;
}

export const LINK = 'https://www.youtube.com/watch?v=abc123def45';
/** A video of ten seconds with no channel and no thumbnail. */
export const SHORT_VIDEO: VideoInfo = {
  id: 'abc123def45',
  title: 'عنوان',
  channel: null,
  duration: 10,
  thumbnail: null,
  filesizeApprox: 1000,
  webpageUrl: LINK,
};

export const STATUS = { downloadDir: '/home/user/Downloads', engineVersion: '2025.06.30', appVersion: '1.0.0' };

/**
 * Installs a window.tovraBridge whose commands answer through the given handlers.
 * A handler's return value resolves the call; a thrown value rejects it.
 * Commands without a handler resolve with null, like the backend's plain commands.
 */
export function installShell(handlers: Record<string, Handler> = {}): FakeShell {
  const all: Record<string, Handler> = { get_app_status: () => STATUS, ...handlers };
  const calls: Array<[string, Record<string, unknown>]> = [];
  const listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  let lastId = 0;
  const bridge: TovraBridge = {
    invoke: vi.fn((command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      const handler = all[command];
      if (!handler) return Promise.resolve(null);
      try {
        return Promise.resolve(handler(args));
      } catch (thrown) {
        return Promise.reject(thrown);
      }
    }),
    listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
      lastId += 1;
      listeners.set(lastId, { event, handler });
      return lastId;
    }),
    unlisten: vi.fn((id: number) => {
      listeners.delete(id);
    }),
  };
  window.tovraBridge = bridge;
  return {
    bridge,
    calls,
    callsOf: (command) => calls.filter(([name]) => name === command).map(([, args]) => args),
    emit: (event, payload) => {
      for (const listener of listeners.values()) if (listener.event === event) listener.handler(payload);
    },
    listenerCount: () => listeners.size,
  };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets pending promise chains finish and the page redraw, with real or fake timers. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

/**
 * Each test of the whole page starts with the notice already accepted and nothing else stored,
 * and leaves no page, bridge, fake timers or storage behind for the next one.
 */
export function startEachTestWithConsent(): void {
  // The views fetched after the first paint are in before a test opens one, as they are in the
  // window long before a user could.
  beforeAll(() => otherViews.load());
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem('tovra:consent', '1');
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    delete window.tovraBridge;
    localStorage.clear();
  });
}
