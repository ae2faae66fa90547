import { useEffect, useRef, useState } from 'preact/hooks';
import { APP_VERSION } from '../brand';
import { invoke } from '../bridge';
import { normalizeError } from '../errors';
import { readSetting, writeSetting } from '../settings';
import type { AppStatus } from '../types';

export interface AppSettings {
  /** Stored values as they are: storage may hold any JSON, and the request reads them as such. */
  quality: string;
  autoOpen: boolean;
  /** Text forms, for the views and the download request. */
  dirText: string;
  qualityText: string;
  setQuality(next: string): void;
  setAutoOpen(next: boolean): void;
  /** Opens the folder picker; a refusal goes to onFailure. */
  chooseFolder(onFailure: (reason: unknown) => void): void;
  engineVersion: string;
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
  const [quality, setQuality] = useState<string>(() => readSetting('quality', '720'));
  const [autoOpen, setAutoOpen] = useState<boolean>(() => readSetting('autoOpen', false));
  const [engineVersion, setEngineVersion] = useState('يتم التحقق…');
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

  // Runs once, so it decides on the folder read from storage, not one chosen meanwhile.
  const storedDirAtStart = downloadDir;
  useEffect(() => {
    let mounted = true;
    invoke<AppStatus>('get_app_status').then(
      (status) => {
        if (!mounted) return;
        if (!storedDirAtStart) setDownloadDir(status.downloadDir);
        setEngineVersion(status.engineVersion);
        setAppVersion(status.appVersion);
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
  }, [downloadDir, quality, autoOpen]);

  const chooseFolder = (onFailure: (reason: unknown) => void): void => {
    invoke<string | null>('choose_download_dir', { current: dirText }).then((chosen) => {
      if (typeof chosen === 'string' && chosen !== '') setDownloadDir(chosen);
    }, onFailure);
  };

  const runEngineUpdate = async (): Promise<void> => {
    if (updatingNow.current) return;
    setUpdating(true);
    setUpdateMessage('');
    try {
      const version = await invoke<string>('update_engine');
      setEngineVersion(asText(version));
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
    dirText,
    qualityText: asText(quality),
    setQuality,
    setAutoOpen,
    chooseFolder,
    engineVersion,
    appVersion,
    updating,
    updateMessage,
    runEngineUpdate,
    cancelEngineUpdate,
  };
}
