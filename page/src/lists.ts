// Lists of videos: a playlist's listing, or several links pasted at once, as the link field
// routes them to the list view. Member names are the backend's.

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

/** enqueue_downloads's answer. */
export interface Enqueued {
  added: number[];
  duplicates: number[];
  refused: { index: number; error: ErrorRecord }[];
}
