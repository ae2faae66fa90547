import type { JSX } from 'preact';
import { CancelButton } from '../components/CancelButton';
import { ProgressBar } from '../components/ProgressBar';
import { clampPercent, stageLabel } from '../format';
import type { DownloadProgress } from '../types';

interface ProgressCardProps {
  progress: DownloadProgress;
  onCancel: () => void;
}

function statValue(value: string | null | undefined): string {
  return value ? value : '—';
}

export function ProgressCard({ progress, onCancel }: ProgressCardProps): JSX.Element {
  const percent = clampPercent(progress.percent);
  const stats: ReadonlyArray<[string, string | null | undefined]> = [
    ['تم تنزيله', progress.downloaded],
    ['الحجم', progress.total],
    ['السرعة', progress.speed],
    ['المتبقي', progress.eta],
  ];
  return (
    <section class="progress-card" aria-live="polite">
      <div class="progress-title">
        <div class="progress-text">
          <strong>{stageLabel(progress.stage)}</strong>
          <p>{progress.message ? progress.message : 'تتم المعالجة محليًا'}</p>
        </div>
        <strong class="progress-percent" dir="ltr">
          {Math.round(percent)}%
        </strong>
      </div>
      <ProgressBar class="progress-track" label="تقدم التحميل" percent={percent} />
      <dl class="stats-grid">
        {stats.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd dir="ltr">{statValue(value)}</dd>
          </div>
        ))}
      </dl>
      <CancelButton onCancel={onCancel} />
    </section>
  );
}
