import { describe, expect, it } from 'vitest';
import { nextFigure, overallFigure, PREPARING_SHARE } from '../src/progressFigure';
import { nextPreparingPercent, PREPARING_START } from '../src/preparing';

describe('overall download figure', () => {
  it.each([
    ['downloading_video', 0, PREPARING_SHARE],
    ['downloading_video', 50, 45],
    ['downloading_video', 100, 80],
    ['downloading_audio', 0, 80],
    ['downloading_audio', 100, 95],
    ['merging', 100, 99],
    ['completed', 100, 100],
    ['downloading_video', 250, 80],
    ['downloading_video', -3, PREPARING_SHARE],
    ['downloading_video', Number.NaN, PREPARING_SHARE],
    ['fetching', 50, null],
    ['toString', 50, null],
  ] as const)('puts %s at %s%% at %s', (stage, percent, figure) => {
    expect(overallFigure({ stage, percent })).toBe(figure);
  });

  it('never goes below what was shown, in any order of events', () => {
    const stages = ['downloading_video', 'downloading_audio', 'merging', 'fetching', 'completed', 'odd'];
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    let shown = 0;
    for (let i = 0; i < 2000; i += 1) {
      const next = nextFigure(shown, { stage: stages[Math.floor(random() * stages.length)]!, percent: random() * 140 - 20 });
      expect(next).toBeGreaterThanOrEqual(shown);
      expect(next).toBeLessThanOrEqual(100);
      shown = next;
    }
  });

  it('has the simulated preparing figure stop where the download begins', () => {
    let percent = PREPARING_START;
    for (let tick = 0; tick < 100; tick += 1) percent = nextPreparingPercent(percent);
    expect(percent).toBe(PREPARING_SHARE);
    expect(overallFigure({ stage: 'downloading_video', percent: 0 })).toBeGreaterThanOrEqual(percent);
  });
});
