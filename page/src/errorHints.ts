// What an error card tells the user to do, and the way out it offers, by the error's cause.
import type { ErrorRecord } from './types';

/** The hint for a link or a network that failed, and for any cause with no hint of its own. */
export const LINK_HINT = 'تحقق من الرابط والاتصال ثم حاول مجددًا.';

/** A way out besides trying again: choosing another folder (and then trying again), opening the
 * folder that holds the file already there, or updating the engine in the settings. */
export type WayOut = 'changeFolder' | 'openFolder' | 'updateEngine';

export const WAY_OUT_LABELS: Readonly<Record<WayOut, string>> = {
  changeFolder: 'تغيير المجلد',
  openFolder: 'فتح المجلد',
  updateEngine: 'تحديث محرك التحميل',
};

interface Guidance {
  /** Null where the message itself says what to do. */
  hint: string | null;
  wayOut?: WayOut;
}

const FOLDER_HINT = 'اختر مجلدًا موجودًا يمكن الحفظ فيه ثم حاول مجددًا.';

const GUIDANCE: Readonly<Record<string, Guidance>> = {
  no_space: { hint: 'حرّر مساحة على القرص أو اختر مجلدًا آخر للحفظ.', wayOut: 'changeFolder' },
  disk_check_failed: { hint: FOLDER_HINT, wayOut: 'changeFolder' },
  invalid_folder: { hint: FOLDER_HINT, wayOut: 'changeFolder' },
  downloads_missing: { hint: FOLDER_HINT, wayOut: 'changeFolder' },
  file_exists: { hint: 'لم يُستبدل الملف الذي يحمل الاسم نفسه.', wayOut: 'openFolder' },
  engine_missing: { hint: 'حدّث محرك التحميل من الإعدادات ثم حاول مجددًا.', wayOut: 'updateEngine' },
  busy: { hint: 'انتظر انتهاء العملية الجارية ثم حاول مجددًا.' },
  cookies_unavailable: { hint: null },
  engine_outdated: { hint: null },
};

/** The file already there, when the error names it: the folder that holds it can be opened. */
export function existingFile(error: ErrorRecord): string | null {
  const match = /(\/[^\n"']*\.(?:mp4|m4a))(?![\w.])/i.exec(error.details ?? '');
  return match ? match[1]! : null;
}

/** The hint and the way out for an error; a file that is there but unnamed leaves only another folder. */
export function guidanceFor(error: ErrorRecord): Guidance {
  const guidance = Object.hasOwn(GUIDANCE, error.code) ? GUIDANCE[error.code]! : { hint: LINK_HINT };
  if (guidance.wayOut === 'openFolder' && existingFile(error) === null) return { ...guidance, wayOut: 'changeFolder' };
  return guidance;
}
