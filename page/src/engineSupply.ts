// Texts of the engine's own supply: the preparation, its failure and the update's progress.
import { normalizeError } from './errors';
import type { EngineUpdateProgress } from './types';

export const PREPARING_TEXT = 'يتم تجهيز محرك التحميل…';
export const INSTALLED_PREFIX = 'تم تحديث محرك التحميل إلى ';
/** Beyond this age a failing query or download most likely needs a newer engine. */
export const OLD_ENGINE_DAYS = 60;

const NETWORK_WORDS = /resolv|connect|network|unreachable|timed? ?out|timeout|refused|tls|certificate/i;

/** The cause of a failed automatic update, in one short phrase. */
export function updateFailureCause(reason: unknown): string {
  const error = normalizeError(reason);
  if (error.message === 'تعذر تحديث محرك التحميل بأمان.') return 'لم يجتز الإصدار المنشور التحقق';
  if (error.details !== undefined && NETWORK_WORDS.test(error.details)) return 'لا يوجد اتصال بخادم الإصدارات';
  return error.message.replace(/\.$/, '');
}

/** "42٪" of a known size, the megabytes so far otherwise, nothing before the download. */
export function progressFigure(progress: EngineUpdateProgress | null): string {
  if (!progress || progress.stage !== 'downloading') return '';
  const { downloaded, total } = progress;
  if (typeof total === 'number' && total > 0) {
    return `${Math.min(100, Math.floor((downloaded / total) * 100))}٪`;
  }
  return `${(downloaded / (1024 * 1024)).toFixed(1)} MB`;
}

const STAGE_TEXT: Record<string, string> = {
  checking: 'التحقق من أحدث إصدار',
  downloading: 'تنزيل المحرك',
  verifying: 'التحقق من التوقيع والإصدار',
};

/** The settings card's line for an update under way. */
export function progressLine(progress: EngineUpdateProgress | null): string {
  if (!progress) return '';
  const stage = STAGE_TEXT[progress.stage] ?? '';
  const figure = progressFigure(progress);
  return figure ? `${stage} ${figure}` : stage;
}

/** Whether a failure's card should name the engine's age as its likely cause. */
export function engineLooksOld(ageDays: number | null | undefined): ageDays is number {
  return typeof ageDays === 'number' && ageDays > OLD_ENGINE_DAYS;
}

/** "محرك التحميل عمره N يومًا، وتحديثه يحل هذا عادةً." */
export function oldEngineLine(ageDays: number): string {
  return `عمر محرك التحميل ${ageDays} يومًا، وتحديثه يحل هذه المشكلة عادةً.`;
}
