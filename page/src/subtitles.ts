// Subtitle tracks as the preview offers them, the setting that picks one by default, and the
// Arabic words for their languages.
import type { SubtitleTrack, VideoInfo } from './types';

/** The setting: no subtitles, Arabic, or the language the video is spoken in. */
export type SubtitleDefault = 'none' | 'arabic' | 'original';
export const SUBTITLE_DEFAULTS: readonly SubtitleDefault[] = ['none', 'arabic', 'original'];
export const DEFAULT_SUBTITLE_SETTING: SubtitleDefault = 'arabic';

const DEFAULT_LABELS: Record<SubtitleDefault, string> = {
  none: 'بدون ترجمة',
  arabic: 'العربية',
  original: 'لغة الفيديو الأصلية',
};

export const NO_SUBTITLE_LABEL = DEFAULT_LABELS.none;
export const MISSING_COVER_TEXT = 'تعذر تنزيل صورة الغلاف';

export function subtitleDefaultLabel(setting: SubtitleDefault): string {
  return DEFAULT_LABELS[setting];
}

/** A stored value that names no setting counts as the default one. */
export function readSubtitleDefault(stored: unknown): SubtitleDefault {
  return SUBTITLE_DEFAULTS.find((setting) => setting === stored) ?? DEFAULT_SUBTITLE_SETTING;
}

/** The track's value in the preview's list: its language, and whether YouTube made it. */
export function trackKey(track: SubtitleTrack): string {
  return `${track.automatic ? 'auto' : 'own'}:${track.lang}`;
}

/** The video's tracks as the backend listed them, each checked: an older backend sends none. */
export function offeredSubtitles(video: VideoInfo): SubtitleTrack[] {
  if (!Array.isArray(video.subtitles)) return [];
  return video.subtitles.filter(
    (track): track is SubtitleTrack =>
      typeof track === 'object' &&
      track !== null &&
      typeof track.lang === 'string' &&
      track.lang !== '' &&
      typeof track.automatic === 'boolean',
  );
}

const ORIGINAL = '-orig';

function baseLanguage(lang: string): string {
  return (lang.endsWith(ORIGINAL) ? lang.slice(0, -ORIGINAL.length) : lang).split(/[-_]/)[0]!.toLowerCase();
}

/** The video's own track in that language first, then an automatic one; null when it has neither. */
function trackIn(language: string, tracks: readonly SubtitleTrack[]): SubtitleTrack | null {
  const wanted = language.toLowerCase();
  const matches = (track: SubtitleTrack): boolean => baseLanguage(track.lang) === wanted;
  // YouTube's automatic track of the spoken language is "xx-orig"; its "xx" is a translation.
  const automatic = tracks.filter((track) => track.automatic && matches(track));
  return (
    tracks.find((track) => !track.automatic && matches(track)) ??
    automatic.find((track) => track.lang.endsWith(ORIGINAL)) ??
    automatic[0] ??
    null
  );
}

/** The track the preview starts from under the setting. */
export function defaultSubtitle(setting: SubtitleDefault, video: VideoInfo): SubtitleTrack | null {
  const tracks = offeredSubtitles(video);
  if (setting === 'arabic') return trackIn('ar', tracks);
  if (setting === 'original' && typeof video.language === 'string' && video.language !== '') {
    return trackIn(baseLanguage(video.language), tracks);
  }
  return null;
}

let names: Intl.DisplayNames | null | undefined;

/** "العربية", "الإنجليزية", "الصينية المبسطة": the language in Arabic; the key itself when unknown. */
export function languageName(lang: string): string {
  const original = lang.endsWith(ORIGINAL);
  const tag = original ? lang.slice(0, -ORIGINAL.length) : lang;
  if (names === undefined) {
    try {
      names = new Intl.DisplayNames(['ar'], { type: 'language', fallback: 'none' });
    } catch {
      names = null;
    }
  }
  let name: string | undefined;
  try {
    name = names?.of(tag.replace(/_/g, '-'));
  } catch {
    name = undefined;
  }
  return `${name ?? tag}${original ? ' الأصلية' : ''}`;
}

/** The list's words for a track: its language, and that YouTube made it by itself. */
export function subtitleLabel(track: SubtitleTrack): string {
  return `${languageName(track.lang)}${track.automatic ? ' (تلقائية)' : ''}`;
}

/** "تعذر تنزيل الترجمة العربية": the language's name reads as the adjective after "الترجمة". */
export function missingSubtitleText(lang: string): string {
  return `تعذر تنزيل الترجمة ${languageName(lang)}`;
}

/** What the success card says the file lacks; what the answer holds is checked, as ever. */
export function missingExtrasTexts(missingSubtitles: unknown, missingCover: unknown): string[] {
  const texts = Array.isArray(missingSubtitles)
    ? missingSubtitles.filter((lang): lang is string => typeof lang === 'string' && lang !== '').map(missingSubtitleText)
    : [];
  if (missingCover === true) texts.push(MISSING_COVER_TEXT);
  return texts;
}
