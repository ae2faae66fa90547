// The list view's words: an entry's reason, a count of videos, a list's length, what the queue took.

import type { Enqueued, ListEntry } from './lists';
import { counted, type CountedNoun } from './spoken';

const REASONS: Readonly<Record<string, string>> = {
  private: 'فيديو خاص',
  deleted: 'فيديو محذوف',
  sign_in: 'يتطلب تسجيل الدخول',
  upcoming: 'لم يُعرض بعد',
};

/** Why an entry cannot be had, in words. */
export function reasonText(reason: string | null): string {
  return (reason !== null && Object.hasOwn(REASONS, reason) && REASONS[reason]) || 'غير متاح';
}

const VIDEOS: CountedNoun = { one: 'فيديو واحد', two: 'فيديوان', few: 'فيديوهات', many: 'فيديو' };

/** "12 فيديو", "3 فيديوهات". */
export function videoCount(n: number): string {
  return n === 0 ? 'لا فيديو' : counted(n, VIDEOS);
}

/** The known lengths added up; null when none is known. */
export function totalSeconds(entries: readonly ListEntry[]): number | null {
  let total = 0;
  let known = false;
  for (const entry of entries) {
    if (entry.available && typeof entry.duration === 'number' && entry.duration > 0) {
      total += entry.duration;
      known = true;
    }
  }
  return known ? total : null;
}

/** What the download button's press came to, in one line. */
export function enqueuedText(answer: Enqueued): string {
  const parts = [`أُضيف ${videoCount(answer.added.length)} إلى قائمة التنزيل.`];
  if (answer.duplicates.length > 0) parts.push(`${videoCount(answer.duplicates.length)} في القائمة من قبل.`);
  if (answer.refused.length > 0) {
    parts.push(`رُفض ${videoCount(answer.refused.length)}: ${answer.refused[0]!.error.message}`);
  }
  return parts.join(' ');
}
