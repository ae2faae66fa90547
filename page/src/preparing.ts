// The backend's first stage carries no percentage, so the preparing card shows a simulated one.
// It is the first part of the download's one overall figure (progressFigure.ts) and stops at the
// point where the real download takes over, so the figure never drops when the stream starts.

import { PREPARING_SHARE } from './progressFigure';

export const PREPARING_START = 1;
export const PREPARING_TICK_MS = 600;

export function nextPreparingPercent(current: number): number {
  return Math.min(PREPARING_SHARE, current + 1);
}
