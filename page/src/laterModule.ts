// Code the first screen never needs is a script of its own, fetched the first time it is wanted,
// so that the page's start-up script stays small.

import { useEffect, useState } from 'preact/hooks';

export interface LaterModule<T> {
  /** Fetches the code once; a failed fetch is tried again the next time rather than failing for good. */
  load(): Promise<T>;
  /** The module once its code is in, else null. */
  loaded(): T | null;
}

export function laterModule<T>(fetch: () => Promise<T>): LaterModule<T> {
  let loaded: T | null = null;
  let loading: Promise<T> | null = null;
  return {
    load() {
      loading ??= fetch().then(
        (module) => (loaded = module),
        (reason: unknown) => {
          loading = null;
          throw reason;
        },
      );
      return loading;
    },
    loaded: () => loaded,
  };
}

/** The module once it is in; asks for it while `wanted`, and draws again when it arrives. */
export function useLaterModule<T>(later: LaterModule<T>, wanted: boolean): T | null {
  const [, arrived] = useState(0);
  useEffect(() => {
    if (!wanted || later.loaded()) return undefined;
    let live = true;
    later.load().then(
      () => live && arrived((count) => count + 1),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [wanted]);
  return later.loaded();
}
