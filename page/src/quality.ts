import { formatSize } from './format';
import type { VideoInfo } from './types';

// What a download can be: a picture of up to 360, 480, 720 or 1080 lines with its sound, or the
// sound alone. The remembered one is stored as the page has always stored the quality (the JSON
// text of the digits), with "audio" for the sound alone.

export const VIDEO_QUALITIES = [360, 480, 720, 1080] as const;
export type ChoiceKey = '360' | '480' | '720' | '1080' | 'audio';
export const AUDIO_KEY = 'audio';
export const DEFAULT_CHOICE: ChoiceKey = '720';
/** Every choice in the order they are offered. */
export const ALL_KEYS: readonly ChoiceKey[] = ['360', '480', '720', '1080', AUDIO_KEY];

export interface Choice {
  key: ChoiceKey;
  /** The picture's lines; null for the sound alone. */
  quality: number | null;
  audioOnly: boolean;
  estimatedBytes: number | null;
  /** The streams the download asks for, as the preview chose them; null when the backend named none. */
  formatIds: string[] | null;
}

/** The choice a stored value names, or null: older pages stored "480" and a hand-edited store may hold 480. */
export function choiceKey(stored: unknown): ChoiceKey | null {
  if (stored === AUDIO_KEY) return AUDIO_KEY;
  const text = typeof stored === 'number' ? String(stored) : stored;
  return typeof text === 'string' && (ALL_KEYS as readonly string[]).includes(text) ? (text as ChoiceKey) : null;
}

function sizeOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;
}

function idsOrNull(value: unknown): string[] | null {
  return Array.isArray(value) && value.length > 0 && value.every((id) => typeof id === 'string') ? [...value] : null;
}

function choiceFrom(entry: unknown): Choice | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const { quality, audioOnly, estimatedBytes, formatIds } = entry as Record<string, unknown>;
  const estimate = sizeOrNull(estimatedBytes);
  const ids = idsOrNull(formatIds);
  if (audioOnly === true) return { key: AUDIO_KEY, quality: null, audioOnly: true, estimatedBytes: estimate, formatIds: ids };
  if (typeof quality !== 'number' || !(VIDEO_QUALITIES as readonly number[]).includes(quality)) return null;
  return { key: String(quality) as ChoiceKey, quality, audioOnly: false, estimatedBytes: estimate, formatIds: ids };
}

/**
 * The choices this video offers, each once, in the order of ALL_KEYS. A backend that says
 * nothing usable about them (an older one, or none at all) leaves every choice open with no
 * size: the download itself then finds out what the video has.
 */
export function offeredChoices(video: VideoInfo): Choice[] {
  const found = new Map<ChoiceKey, Choice>();
  if (Array.isArray(video.choices)) {
    for (const entry of video.choices) {
      const choice = choiceFrom(entry);
      if (choice && !found.has(choice.key)) found.set(choice.key, choice);
    }
  }
  if (found.size === 0) {
    return ALL_KEYS.map((key) => ({
      key,
      quality: key === AUDIO_KEY ? null : Number(key),
      audioOnly: key === AUDIO_KEY,
      estimatedBytes: null,
      formatIds: null,
    }));
  }
  return ALL_KEYS.flatMap((key) => found.get(key) ?? []);
}

/**
 * The remembered choice when the video offers it; otherwise the largest picture it offers, and
 * the sound alone only when that is all there is. A stored value that names no choice counts as
 * the default. `offered` is never empty (offeredChoices).
 */
export function chosenChoice(remembered: unknown, offered: readonly Choice[]): Choice {
  const wanted = choiceKey(remembered) ?? DEFAULT_CHOICE;
  const exact = offered.find((choice) => choice.key === wanted);
  if (exact) return exact;
  const pictures = offered.filter((choice) => !choice.audioOnly);
  return pictures[pictures.length - 1] ?? offered[0]!;
}

export function choiceLabel(key: ChoiceKey): string {
  return key === AUDIO_KEY ? 'صوت فقط' : `${key}p`;
}

export function downloadButtonText(choice: Choice): string {
  return choice.audioOnly ? 'تنزيل الصوت (M4A)' : 'تنزيل MP4';
}

/**
 * The size the preview shows and the request sends: the choice's own estimate only. yt-dlp's
 * overall estimate is of its own default pick (often 4K AV1), so it says nothing true about
 * this choice.
 */
export function choiceBytes(choice: Choice): number | null {
  return choice.estimatedBytes;
}

/** The size under a choice's name: "الحجم غير معروف" when it is not known. */
export function choiceSizeText(choice: Choice): string {
  return formatSize(choice.estimatedBytes);
}

/** A finished file of the sound alone, by its name. */
export function isAudioFile(path: string): boolean {
  return /\.m4a$/i.test(path);
}
