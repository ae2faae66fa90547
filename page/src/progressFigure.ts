import type { DownloadProgress } from './types';

// One figure for the whole download, which a user sees and hears only rise: the backend reports
// each stream from 0 to 100 in turn (video, then audio, then the merge), so each stage gets its
// own slice of the figure. The video is most of the bytes, so it gets most of the slice. The
// sound alone has no picture to fetch: its one stream takes the whole slice, and its conversion,
// when there is one, the merge's.

/** The simulated preparing figure ends where the video's slice begins. */
export const PREPARING_SHARE = 10;

const STAGE_SLICES: Readonly<Record<string, readonly [number, number]>> = {
  downloading_video: [PREPARING_SHARE, 80],
  downloading_audio: [80, 95],
  // Only the finished download may say 100.
  merging: [95, 99],
  completed: [100, 100],
};

const AUDIO_SLICES: Readonly<Record<string, readonly [number, number]>> = {
  downloading_audio: [PREPARING_SHARE, 95],
  merging: [95, 99],
  completed: [100, 100],
};

function asPercent(value: unknown): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

/** Where one progress event puts the overall figure, or null for a stage that says nothing about it. */
export function overallFigure(progress: DownloadProgress, audioOnly = false): number | null {
  const slices = audioOnly ? AUDIO_SLICES : STAGE_SLICES;
  const stage = typeof progress.stage === 'string' && Object.hasOwn(slices, progress.stage) ? progress.stage : null;
  if (stage === null) return null;
  const [from, to] = slices[stage]!;
  return from + ((to - from) * asPercent(progress.percent)) / 100;
}

/** The figure after an event: never below what was already shown, whatever order the events come in. */
export function nextFigure(shown: number, progress: DownloadProgress, audioOnly = false): number {
  const figure = overallFigure(progress, audioOnly);
  return figure === null ? shown : Math.max(shown, figure);
}
