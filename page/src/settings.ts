// Settings live in the web view's local storage; every access is guarded because the
// storage may be missing, full or refuse access, and none of that may stop the page.

const PREFIX = 'tovra:';
const CONSENT_KEY = `${PREFIX}consent`;

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Stored JSON value of a setting; the fallback when absent, empty, unreadable or not JSON. */
export function readSetting<T>(name: string, fallback: T): T {
  try {
    const text = storage()?.getItem(PREFIX + name);
    if (text === null || text === undefined || text === '') return fallback;
    // Deliberately unchecked: whatever the JSON holds becomes the value.
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeSetting(name: string, value: unknown): void {
  try {
    storage()?.setItem(PREFIX + name, JSON.stringify(value));
  } catch {
    // A setting that cannot be stored still applies for this session.
  }
}

export function readConsent(): boolean {
  try {
    return storage()?.getItem(CONSENT_KEY) === '1';
  } catch {
    return false;
  }
}

export function writeConsent(): void {
  try {
    storage()?.setItem(CONSENT_KEY, '1');
  } catch {
    // The notice then shows again next time, which is the safe side.
  }
}
