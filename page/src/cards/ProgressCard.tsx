import type { JSX } from 'preact';
import { useId } from 'preact/hooks';
import { CancelButton } from '../components/CancelButton';
import { Heard } from '../components/Heard';
import { ProgressBar } from '../components/ProgressBar';
import { stageLabel } from '../format';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { spokenProgressFigure } from '../spoken';
import type { DownloadProgress } from '../types';

interface ProgressCardProps {
  progress: DownloadProgress;
  /** The whole download's percentage, not the current stream's. */
  figure: number;
  /** The sound alone: its stages are named for the sound. */
  audioOnly: boolean;
  onCancel: () => void;
}

function statValue(value: string | null | undefined): string {
  return value ? value : '—';
}

export function ProgressCard({ progress, figure, audioOnly, onCancel }: ProgressCardProps): JSX.Element {
  const card = useFocusOnShow<HTMLElement>();
  const stage = useId();
  const message = useId();
  const shown = Math.round(figure);
  const stats: ReadonlyArray<[string, string | null | undefined]> = [
    ['تم تنزيله', progress.downloaded],
    ['الحجم', progress.total],
    ['السرعة', progress.speed],
    ['المتبقي', progress.eta],
  ];
  return (
    <article
      class="progress-card"
      ref={card}
      tabIndex={-1}
      aria-labelledby={stage}
      aria-describedby={message}
      aria-live="polite"
    >
      <div class="progress-title">
        <div class="progress-text">
          <h2 id={stage}>{stageLabel(progress.stage, audioOnly)}</h2>
          <p id={message}>{progress.message ? progress.message : 'تتم المعالجة محليًا'}</p>
        </div>
        <p class="progress-percent" dir="ltr">
          {shown}%
        </p>
      </div>
      <ProgressBar class="progress-track" label="تقدم التحميل" percent={shown} fill={figure} />
      <dl class="stats-grid">
        {stats.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd dir="ltr">
              {/* yt-dlp's own figures, "10.00MiB" and "00:05", in words for the ear. */}
              <Heard as={value ? spokenProgressFigure(value) : 'غير معروف'}>{statValue(value)}</Heard>
            </dd>
          </div>
        ))}
      </dl>
      <CancelButton onCancel={onCancel} />
    </article>
  );
}
