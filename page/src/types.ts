// Records that cross the bridge, with the backend's JSON member names.

export interface VideoInfo {
  id: string;
  title: string;
  channel: string | null;
  duration: number | null;
  thumbnail: string | null;
  filesizeApprox: number | null;
  webpageUrl: string;
  /** What this video can be downloaded as; an older backend sends none. */
  choices?: VideoChoice[] | null;
  /** Its own subtitle tracks, then the automatic ones; an older backend sends none. */
  subtitles?: SubtitleTrack[] | null;
  /** The language it is spoken in, as a subtitle key, when known. */
  language?: string | null;
  /** The list its link carries; `error` says why it cannot be listed (an endless mix). */
  list?: { id: string; error: ErrorRecord | null } | null;
}

/** One subtitle track: yt-dlp's language key ("ar", "en-US"), the video's name for it, and whether YouTube made it. */
export interface SubtitleTrack {
  lang: string;
  name: string;
  automatic: boolean;
}

/** One offer of a video: a picture of up to `quality` lines with its sound, or the sound alone. */
export interface VideoChoice {
  quality: number | null;
  audioOnly: boolean;
  /** The size of the streams this choice would fetch; null when one of them has no size. */
  estimatedBytes: number | null;
  /** yt-dlp's ids of those streams, which the download asks for; an older backend sends none. */
  formatIds?: string[] | null;
  /** The picture is one YouTube enlarged from a smaller original. */
  upscaled?: boolean;
}

export interface DownloadProgress {
  stage: string;
  percent?: number | null;
  message?: string | null;
  downloaded?: string | null;
  total?: string | null;
  speed?: string | null;
  eta?: string | null;
}

export interface AppStatus {
  downloadDir: string;
  engineVersion: string;
  appVersion: string;
  /** Days since the engine's release date; null when its version is not a date. */
  engineAgeDays?: number | null;
  /** The engine's names of the browsers found on this machine. */
  signInBrowsers?: string[];
}

/** One engine-update-progress event: how far an update (automatic or the button's) has got. */
export interface EngineUpdateProgress {
  stage: 'checking' | 'downloading' | 'verifying' | string;
  downloaded: number;
  total: number | null;
}

/** The answer to update_engine with {"automatic": true}. */
export interface AutomaticUpdate {
  outcome: 'not_due' | 'waiting' | 'unchanged' | 'installed' | string;
  version: string | null;
}

export interface DownloadRequest {
  url: string;
  title: string;
  videoId: string;
  /** Left out for the sound alone, which has no use for it. */
  quality?: number;
  /** The sound alone, as an M4A file. */
  audioOnly: boolean;
  /** The streams the preview chose; null leaves the pick to the engine. */
  formatIds: string[] | null;
  outputDir: string;
  estimatedBytes: number | null;
  signInBrowser: string | null;
  /** The title, channel, date, description, chapters and cover inside the file. */
  embedMetadata: boolean;
  /** The tracks to put inside an MP4; the sound alone takes none. */
  subtitles: { lang: string; automatic: boolean }[];
}

export interface DownloadResult {
  filePath: string;
  /** The asked tracks the file lacks, by language key; an older backend sends none. */
  missingSubtitles?: string[];
  /** The cover was asked for and is not inside the file. */
  missingCover?: boolean;
}

/** The page's error record: the backend's AppError plus the page's own codes. */
export interface ErrorRecord {
  code: string;
  message: string;
  details?: string;
}

export type Phase = 'idle' | 'fetching' | 'preview' | 'list' | 'downloading' | 'success' | 'error';
export type View = 'main' | 'settings' | 'about';
