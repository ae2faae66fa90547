// The faces the first screen draws, either view under the notice or the main view alone: both
// Arabic weights of the text, the Latin weights of the names and figures in it, and the Latin
// face of the weight the tick marks ask for, which sets their line's metrics. The build preloads
// their files (vite.config.ts) and the page waits for them before its first layout (main.tsx).

export interface Face {
  family: 'Alexandria' | 'Sora';
  subset: 'arabic' | 'latin';
  weight: number;
}

export const FIRST_SCREEN_FACES: readonly Face[] = [
  { family: 'Alexandria', subset: 'arabic', weight: 400 },
  { family: 'Alexandria', subset: 'arabic', weight: 700 },
  { family: 'Alexandria', subset: 'latin', weight: 400 },
  { family: 'Alexandria', subset: 'latin', weight: 600 },
  { family: 'Alexandria', subset: 'latin', weight: 700 },
  { family: 'Alexandria', subset: 'latin', weight: 800 },
  { family: 'Sora', subset: 'latin', weight: 600 },
  { family: 'Sora', subset: 'latin', weight: 700 },
];

/** The start of the face's file name as @fontsource ships it, e.g. "alexandria-arabic-400-normal-". */
export function faceFilePrefix({ family, subset, weight }: Face): string {
  return `${family.toLowerCase()}-${subset}-${weight}-normal-`;
}

// One letter inside each subset's unicode-range, so that a load asks for that subset's file only.
const SUBSET_SAMPLE: Record<Face['subset'], string> = { arabic: 'ب', latin: 'a' };

/** The arguments of document.fonts.load that load exactly this face. */
export function faceLoad({ family, subset, weight }: Face): [font: string, text: string] {
  return [`${weight} 1em ${family}`, SUBSET_SAMPLE[subset]];
}
