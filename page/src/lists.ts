// Lists of videos: a playlist's listing, or several links pasted at once, as the list view
// shows them and the queue takes them. Member names are the backend's.

import type { ChoiceKey } from './quality';
import { counted, type CountedNoun } from './spoken';
import type { ErrorRecord } from './types';

export interface ListEntry {
  id: string;
  title: string;
  duration: number | null;
  available: boolean;
  reason: string | null;
  url: string;
}

export interface PlaylistInfo {
  id: string;
  title: string;
  channel: string | null;
  count: number | null;
  entries: ListEntry[];
  truncated: boolean;
}

/** parse_links's answer. */
export interface PastedLinks {
  videos: { url: string; id: string }[];
  lists: { url: string; id: string }[];
  invalid: { text: string; error: ErrorRecord }[];
  duplicates: number;
}

/** What the list view shows: a playlist, or the videos of a paste with what was left out of it. */
export interface ShownList {
  title: string;
  entries: ListEntry[];
  /** The backend kept the first 5,000 of a longer list. */
  truncated: boolean;
  /** Of a paste: the lists it named, each opened on request, and the pieces that were no link. */
  pasted?: Omit<PastedLinks, 'videos'>;
}

/** The title a paste's list goes under: its folder's name too. */
export const PASTED_TITLE = 'روابط ملصقة';

/** Text with white space between two pieces is several links. */
export function isSeveralLinks(text: string): boolean {
  return /\s/u.test(text.trim());
}

/** A playlist's own page, which get_playlist_info lists; the backend checks the rest. */
export function isPlaylistLink(text: string): boolean {
  return /^(https?:\/\/)?((www|m|music)\.)?youtube\.com\/playlist\?/i.test(text.trim());
}

export function listFromPlaylist(info: PlaylistInfo): ShownList {
  return { title: info.title, entries: info.entries, truncated: info.truncated };
}

/** A paste's videos, each under its link until a download names it. */
export function listFromPaste(paste: PastedLinks): ShownList {
  const { videos, ...rest } = paste;
  return {
    title: PASTED_TITLE,
    entries: videos.map((video) => ({ ...video, title: video.url, duration: null, available: true, reason: null })),
    truncated: false,
    pasted: rest,
  };
}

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

export interface ListDownload {
  choice: ChoiceKey;
  outputDir: string;
  numbered: boolean;
  signInBrowser: string | null;
  embedMetadata: boolean;
}

/**
 * One request per chosen entry, in the list's order. A numbered file takes its place in the
 * whole list, so that "07 - …" is the list's seventh whatever else was left out.
 */
export function listRequests(list: ShownList, chosen: ReadonlySet<string>, download: ListDownload): object[] {
  const audioOnly = download.choice === 'audio';
  const count = list.entries.length;
  return list.entries.flatMap((entry, index) =>
    entry.available && chosen.has(entry.id)
      ? [
          {
            url: entry.url,
            // A pasted video's title is not known before its download: its file goes under a word.
            title: entry.title === entry.url ? 'فيديو' : entry.title,
            videoId: entry.id,
            ...(audioOnly ? {} : { quality: Number(download.choice) }),
            audioOnly,
            formatIds: null,
            outputDir: download.outputDir,
            estimatedBytes: null,
            signInBrowser: download.signInBrowser,
            embedMetadata: download.embedMetadata,
            subtitles: [],
            ...(download.numbered ? { fileNumber: index + 1, fileCount: count } : {}),
          },
        ]
      : [],
  );
}

/** enqueue_downloads's answer. */
export interface Enqueued {
  added: number[];
  duplicates: number[];
  refused: { index: number; error: ErrorRecord }[];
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
