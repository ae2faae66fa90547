import type { Phase } from './types';

export const stageLabels: Readonly<Record<string, string>> = {
  fetching: 'يتم تجهيز الفيديو',
  downloading_video: 'يتم تحميل الفيديو',
  downloading_audio: 'يتم تحميل الصوت',
  merging: 'دمج الملف بصيغة MP4',
  completed: 'اكتمل',
};

/** Where the sound alone is fetched, the stages that would name the video name the sound. */
const audioStageLabels: Readonly<Record<string, string>> = {
  fetching: 'يتم تجهيز الصوت',
  merging: 'تحويل الصوت إلى M4A',
};

export function stageLabel(stage: unknown, audioOnly = false): string {
  if (typeof stage !== 'string') return '';
  if (audioOnly && Object.hasOwn(audioStageLabels, stage)) return audioStageLabels[stage]!;
  return Object.hasOwn(stageLabels, stage) ? stageLabels[stage]! : '';
}

const SIZE_UNITS = ['بايت', 'KB', 'MB', 'GB', 'TB'] as const;
const LONG_VIDEO_SECONDS = 7200;

const twoDigits = (n: number): string => String(n).padStart(2, '0');

export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return 'مدة غير معروفة';
  const t = Math.floor(seconds);
  const hours = Math.floor(t / 3600);
  const minutes = Math.floor((t % 3600) / 60);
  const secs = t % 60;
  return hours > 0 ? `${hours}:${twoDigits(minutes)}:${twoDigits(secs)}` : `${minutes}:${twoDigits(secs)}`;
}

export function formatSize(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || Number.isNaN(bytes) || bytes <= 0) return 'الحجم غير معروف';
  // Compared by multiplication rather than a logarithm so exact powers of 1024 never land one unit low.
  let unit = 0;
  while (unit < SIZE_UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = bytes / 1024 ** unit;
  // The unit is fixed before rounding, so 1048575 bytes reads "1024 KB" rather than "1.0 MB".
  const text = value >= 10 || unit === 0 ? String(Math.round(value)) : (Math.round(value * 10) / 10).toFixed(1);
  return `${text} ${SIZE_UNITS[unit]}`;
}

export function isLongVideo(seconds: number | null | undefined): boolean {
  return typeof seconds === 'number' && seconds >= LONG_VIDEO_SECONDS;
}

/** Percent for the progress card: absent or odd values read as 0, the rest clamped to 0..100. */
export function clampPercent(percent: unknown): number {
  if (typeof percent !== 'number' || Number.isNaN(percent)) return 0;
  return Math.min(100, Math.max(0, percent));
}

/** The finished file's name, whichever separator the path uses. */
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

export const DEFAULT_HEADLINE = 'حوّل مقطع يوتيوب إلى فيديو MP4';

export const SUCCESS_HEADING = 'تم تجهيز الفيديو بنجاح';
export const AUDIO_SUCCESS_HEADING = 'تم تجهيز الصوت بنجاح';

export function headline(phase: Phase, stage: unknown, audioOnly = false): string {
  switch (phase) {
    case 'fetching':
      return 'جلب بيانات الفيديو';
    case 'downloading':
      return stageLabel(stage, audioOnly);
    case 'success':
      return audioOnly ? AUDIO_SUCCESS_HEADING : SUCCESS_HEADING;
    default:
      return DEFAULT_HEADLINE;
  }
}
