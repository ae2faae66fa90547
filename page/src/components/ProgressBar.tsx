import type { JSX } from 'preact';
import { spokenPercent } from '../spoken';

interface ProgressBarProps {
  /** The track's own class: the preparing and the progress card draw their tracks differently. */
  class: string;
  label: string;
  /** Already within 0..100; the value a screen reader says, so a whole number. */
  percent: number;
  /** How far the fill reaches, when it is finer than the spoken value. */
  fill?: number;
}

export function ProgressBar({ class: trackClass, label, percent, fill = percent }: ProgressBarProps): JSX.Element {
  return (
    <div
      class={trackClass}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      aria-valuetext={spokenPercent(percent)}
    >
      <span class="track-fill" style={{ width: `${fill}%` }} />
    </div>
  );
}
