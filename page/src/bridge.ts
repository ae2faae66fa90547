// The only door to the backend. Tests swap this module (or window.tovraBridge) for a fake.

export interface TovraBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(id: number): void;
}

declare global {
  interface Window {
    tovraBridge?: TovraBridge;
  }
}

// A plain string on purpose: normalizeError turns it into the generic error card.
const MISSING = 'TOVRA bridge is not available';

function currentBridge(): TovraBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.tovraBridge;
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(MISSING);
  try {
    return Promise.resolve(bridge.invoke(command, args)) as Promise<T>;
  } catch (thrown) {
    // A shell that throws synchronously must still look like a rejected call to the page.
    return Promise.reject(thrown);
  }
}

/**
 * Subscribes to a backend event. Resolves with the function that removes the
 * subscription once the shell has confirmed it with an id.
 */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(MISSING);
  try {
    // Promise.resolve also copes with a shell that confirms the subscription asynchronously.
    return Promise.resolve(bridge.listen(event, (payload) => handler(payload as T))).then(
      (id) => () => bridge.unlisten(id),
    );
  } catch (thrown) {
    return Promise.reject(thrown);
  }
}

/** A call whose failure leaves the page as it is: opening a file, a folder or the profile. */
export function invokeQuietly(command: string, args: Record<string, unknown> = {}): void {
  invoke(command, args).catch(() => undefined);
}
