import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, listen } from '../bridge';
import { updateFailureCause } from '../engineSupply';
import type { AutomaticUpdate, EngineUpdateProgress } from '../types';

/** How often the page asks; the backend reaches the release server only once a day. */
export const CHECK_EVERY_MS = 60 * 60 * 1000;

export interface EngineSupplyOptions {
  /** Automatic updates are on and the notice has been accepted. */
  enabled: boolean;
  /** A download runs: no check starts until it ends. */
  downloading: boolean;
  /** The engine in use changed or was confirmed, with its version. */
  onVersion(version: string): void;
}

export interface EngineSupply {
  /** An automatic update is under way. */
  preparing: boolean;
  /** The last progress event of any update, automatic or the button's; null between updates. */
  progress: EngineUpdateProgress | null;
  /** Why the automatic update failed, said once; null otherwise. */
  failure: string | null;
  /** The version a just-finished automatic update installed, announced once. */
  installedVersion: string | null;
  /** Resolves when no automatic update runs any more; a link read waits for it. */
  whenReady(): Promise<void>;
  retry(): void;
  clearProgress(): void;
}

/** The page drives the engine's automatic updates, since the setting that allows them lives here. */
export function useEngineSupply({ enabled, downloading, onVersion }: EngineSupplyOptions): EngineSupply {
  const [preparing, setPreparing] = useState(false);
  const [progress, setProgress] = useState<EngineUpdateProgress | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [installedVersion, setInstalledVersion] = useState<string | null>(null);

  const running = useRef<Promise<void> | null>(null);
  const failureSaid = useRef(false);
  // The callbacks below outlive the render that made them; they read the latest values here.
  const latest = useRef({ enabled, downloading, onVersion });
  latest.current = { enabled, downloading, onVersion };

  const run = (): Promise<void> => {
    if (running.current) return running.current;
    if (!latest.current.enabled || latest.current.downloading) return Promise.resolve();
    setPreparing(true);
    const done = invoke<AutomaticUpdate | null>('update_engine', { automatic: true })
      .then((answer) => {
        if (!answer || typeof answer.version !== 'string') return;
        if (answer.outcome === 'installed') setInstalledVersion(answer.version);
        if (answer.outcome === 'installed' || answer.outcome === 'unchanged') latest.current.onVersion(answer.version);
      })
      .catch((reason: unknown) => {
        if (failureSaid.current) return;
        failureSaid.current = true;
        setFailure(updateFailureCause(reason));
      })
      .finally(() => {
        running.current = null;
        setPreparing(false);
        setProgress(null);
      });
    running.current = done;
    return done;
  };

  useEffect(() => {
    const subscription = listen<EngineUpdateProgress>('engine-update-progress', (payload) => {
      if (typeof payload === 'object' && payload !== null) setProgress(payload);
    });
    subscription.catch(() => undefined);
    return () => {
      subscription.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, []);

  // At start (or as soon as the notice is accepted), then every hour while the app runs.
  useEffect(() => {
    if (!enabled) return undefined;
    void run();
    const timer = window.setInterval(() => void run(), CHECK_EVERY_MS);
    return () => window.clearInterval(timer);
  }, [enabled]);

  // A check that fell due during a download runs once it has ended.
  const wasDownloading = useRef(downloading);
  useEffect(() => {
    if (wasDownloading.current && !downloading) void run();
    wasDownloading.current = downloading;
  }, [downloading]);

  return {
    preparing,
    progress,
    failure,
    installedVersion,
    whenReady: () => running.current ?? Promise.resolve(),
    retry: () => {
      failureSaid.current = false;
      setFailure(null);
      void run();
    },
    clearProgress: () => setProgress(null),
  };
}
