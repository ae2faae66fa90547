// The backend's first stage carries no percentage, so the preparing card shows a
// simulated one that slows down as it climbs and never claims to be finished.

export const PREPARING_START = 8;
export const PREPARING_TICK_MS = 450;
const PREPARING_CEILING = 92;

export function nextPreparingPercent(current: number): number {
  const step = current < 50 ? 5 : current < 75 ? 2 : 1;
  return Math.min(PREPARING_CEILING, current + step);
}
