import type { JSX } from 'preact';

interface ProgressBarProps {
  /** The track's own class: the preparing and the progress card draw their tracks differently. */
  class: string;
  label: string;
  /** Already within 0..100. */
  percent: number;
}

export function ProgressBar({ class: trackClass, label, percent }: ProgressBarProps): JSX.Element {
  return (
    <div
      class={trackClass}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <span class="track-fill" style={{ width: `${percent}%` }} />
    </div>
  );
}
