import { useEffect, useRef, useState } from 'preact/hooks';
import { APP_VERSION } from '../brand';
import { invoke } from '../bridge';
import { normalizeError } from '../errors';
import { readSetting, writeSetting } from '../settings';
import { readSubtitleDefault, type SubtitleDefault } from '../subtitles';
import type { AppStatus } from '../types';

export interface AppSettings {
  /** Stored values as they are: storage may hold any JSON, and the request reads them as such. */
  quality: unknown;
  autoOpen: boolean;
  /** The folder's text form, for the views and the download request. */
  dirText: string;
  /** The browser whose sign-in the engine reads, or null for none. */
  signInBrowser: string | null;
  /** The browsers found on this machine; null until the backend has said. */
  signInBrowsers: string[] | null;
  setSignInBrowser(next: string | null): void;
  setQuality(next: string): void;
  setAutoOpen(next: boolean): void;
  /** The video's details and cover go inside the file. */
  embedMetadata: boolean;
  setEmbedMetadata(next: boolean): void;
  /** Which subtitle track a preview starts from. */
  subtitleDefault: SubtitleDefault;
  setSubtitleDefault(next: SubtitleDefault): void;
  /** The engine keeps itself current; off, the app makes no network request of its own. */
  autoUpdate: boolean;
  setAutoUpdate(next: boolean): void;
  /** Opens the folder picker; a refusal goes to onFailure. */
  /** The folder chosen, once set; null when the picker was closed without one or failed. */
  chooseFolder(onFailure: (reason: unknown) => void): Promise<string | null>;
  engineVersion: string;
  /** Days since the engine's release; null when unknown. */
  engineAgeDays: number | null;
  /** Another engine is in use (an automatic update installed it). */
  engineChanged(version: string): void;
  appVersion: string;
  updating: boolean;
  updateMessage: string;
  runEngineUpdate(): Promise<void>;
  /** Asks the running update to stop; it then ends with the cancelled message. */
  cancelEngineUpdate(): void;
}

/** Stored settings are taken as they are; the views and the request only need their text form. */
function asText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

/** The stored settings, the app status the backend reports at start, and the engine update. */
export function useAppSettings(): AppSettings {
  const [downloadDir, setDownloadDir] = useState<string>(() => readSetting('downloadDir', ''));
  const [quality, setQuality] = useState<unknown>(() => readSetting('quality', '720'));
  const [autoOpen, setAutoOpen] = useState<boolean>(() => readSetting('autoOpen', false));
  // Stored as it is; only a stored false switches the automatic update off.
  const [autoUpdate, setAutoUpdate] = useState<boolean>(() => readSetting<unknown>('autoUpdate', true) !== false);
  // Stored as it is; only a stored false leaves the details out.
  const [embedMetadata, setEmbedMetadata] = useState<boolean>(() => readSetting<unknown>('embedMetadata', true) !== false);
  const [subtitleDefault, setSubtitleDefault] = useState<unknown>(() => readSetting('subtitleDefault', 'arabic'));
  const [storedBrowser, setSignInBrowser] = useState<unknown>(() => readSetting('signInBrowser', null));
  const [signInBrowsers, setSignInBrowsers] = useState<string[] | null>(null);
  const [engineVersion, setEngineVersion] = useState('يتم التحقق…');
  const [engineAgeDays, setEngineAgeDays] = useState<number | null>(null);
  const engineVersionNow = useRef('');
  const [appVersion, setAppVersion] = useState(APP_VERSION);
  const [updating, setUpdatingState] = useState(false);
  const [updateMessage, setUpdateMessage] = useState('');

  // A second press that lands before the redraw must see the first one and stay a no-op.
  const updatingNow = useRef(false);
  const setUpdating = (next: boolean): void => {
    updatingNow.current = next;
    setUpdatingState(next);
  };

  const dirText = asText(downloadDir);

  const showEngine = (status: AppStatus): void => {
    engineVersionNow.current = status.engineVersion;
    setEngineVersion(status.engineVersion);
    setEngineAgeDays(typeof status.engineAgeDays === 'number' ? status.engineAgeDays : null);
  };

  // The age comes with the status; a new engine is asked for it once.
  const engineChanged = (version: string): void => {
    if (version === engineVersionNow.current) return;
    engineVersionNow.current = version;
    setEngineVersion(version);
    invoke<AppStatus>('get_app_status').then(
      (status) => setEngineAgeDays(typeof status.engineAgeDays === 'number' ? status.engineAgeDays : null),
      () => undefined,
    );
  };

  // Runs once, so it decides on the folder read from storage, not one chosen meanwhile.
  const storedDirAtStart = downloadDir;
  useEffect(() => {
    let mounted = true;
    invoke<AppStatus>('get_app_status').then(
      (status) => {
        if (!mounted) return;
        if (!storedDirAtStart) setDownloadDir(status.downloadDir);
        showEngine(status);
        setAppVersion(status.appVersion);
        const browsers = Array.isArray(status.signInBrowsers) ? status.signInBrowsers : [];
        setSignInBrowsers(browsers);
        // A browser that has gone from the machine is no choice any more.
        setSignInBrowser((chosen: unknown) => (typeof chosen === 'string' && browsers.includes(chosen) ? chosen : null));
      },
      (reason: unknown) => {
        if (mounted) setEngineVersion(normalizeError(reason).message);
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    writeSetting('downloadDir', downloadDir);
    writeSetting('quality', quality);
    writeSetting('autoOpen', autoOpen);
    writeSetting('autoUpdate', autoUpdate);
    writeSetting('signInBrowser', storedBrowser);
    writeSetting('embedMetadata', embedMetadata);
    writeSetting('subtitleDefault', subtitleDefault);
  }, [downloadDir, quality, autoOpen, autoUpdate, storedBrowser, embedMetadata, subtitleDefault]);

  const chooseFolder = (onFailure: (reason: unknown) => void): Promise<string | null> =>
    invoke<string | null>('choose_download_dir', { current: dirText }).then(
      (chosen) => {
        if (typeof chosen !== 'string' || chosen === '') return null;
        setDownloadDir(chosen);
        return chosen;
      },
      (reason: unknown) => {
        onFailure(reason);
        return null;
      },
    );

  const runEngineUpdate = async (): Promise<void> => {
    if (updatingNow.current) return;
    setUpdating(true);
    setUpdateMessage('');
    try {
      const version = await invoke<string>('update_engine');
      engineChanged(asText(version));
      setUpdateMessage('تم تحديث محرك التحميل بنجاح.');
    } catch (reason) {
      setUpdateMessage(normalizeError(reason).message);
    } finally {
      setUpdating(false);
    }
  };

  const cancelEngineUpdate = (): void => {
    if (!updatingNow.current) return;
    // The update's own answer tells how it ended; a refused cancel changes nothing to show.
    invoke('cancel_engine_update').catch(() => undefined);
  };

  return {
    quality,
    autoOpen,
    signInBrowser: typeof storedBrowser === 'string' && storedBrowser !== '' ? storedBrowser : null,
    signInBrowsers,
    setSignInBrowser,
    dirText,
    setQuality,
    setAutoOpen,
    autoUpdate,
    setAutoUpdate,
    embedMetadata,
    setEmbedMetadata,
    subtitleDefault: readSubtitleDefault(subtitleDefault),
    setSubtitleDefault,
    chooseFolder,
    engineVersion,
    engineAgeDays,
    engineChanged,
    appVersion,
    updating,
    updateMessage,
    runEngineUpdate,
    cancelEngineUpdate,
  };
}
