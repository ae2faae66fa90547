import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen, type TovraBridge } from '../src/bridge';
import { normalizeError } from '../src/errors';

afterEach(() => {
  delete window.tovraBridge;
});

function fakeShell(overrides: Partial<TovraBridge> = {}): TovraBridge {
  const shell: TovraBridge = {
    invoke: vi.fn(() => Promise.resolve('ok')),
    listen: vi.fn(() => 7),
    unlisten: vi.fn(),
    ...overrides,
  };
  window.tovraBridge = shell;
  return shell;
}

describe('invoke', () => {
  it('rejects with text, which the page shows as its generic error, when there is no shell', async () => {
    const reason: unknown = await invoke('get_app_status').catch((r: unknown) => r);
    expect(typeof reason).toBe('string');
    expect(normalizeError(reason).code).toBe('unknown');
  });

  it('passes the command and its arguments through, with an empty object by default', async () => {
    const shell = fakeShell();
    await expect(invoke('get_video_info', { url: 'https://youtu.be/x' })).resolves.toBe('ok');
    await invoke('cancel_download');
    expect(shell.invoke).toHaveBeenNthCalledWith(1, 'get_video_info', { url: 'https://youtu.be/x' });
    expect(shell.invoke).toHaveBeenNthCalledWith(2, 'cancel_download', {});
  });

  it('hands on the rejection value untouched', async () => {
    const appError = { code: 'busy', message: 'التطبيق مشغول حاليًا.', details: null };
    fakeShell({ invoke: () => Promise.reject(appError) });
    await expect(invoke('download_video', {})).rejects.toBe(appError);
  });

  it('turns a shell that throws into a rejected call', async () => {
    fakeShell({
      invoke: () => {
        throw 'bridge torn down';
      },
    });
    await expect(invoke('open_file', { path: 'x' })).rejects.toBe('bridge torn down');
  });
});

describe('listen', () => {
  it('delivers payloads and removes the subscription by its id', async () => {
    let deliver: (payload: unknown) => void = () => undefined;
    const shell = fakeShell({
      listen: vi.fn((_event: string, handler: (payload: unknown) => void) => {
        deliver = handler;
        return 7;
      }),
    });
    const seen: unknown[] = [];
    const unlisten = await listen('download-progress', (payload) => seen.push(payload));
    deliver({ stage: 'merging' });
    expect(seen).toStrictEqual([{ stage: 'merging' }]);
    expect(shell.listen).toHaveBeenCalledWith('download-progress', expect.any(Function));
    unlisten();
    expect(shell.unlisten).toHaveBeenCalledWith(7);
  });

  it('rejects when there is no shell', async () => {
    await expect(listen('download-progress', () => undefined)).rejects.toEqual(expect.any(String));
  });
});
