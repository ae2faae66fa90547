import type { JSX } from 'preact';
import { useEffect, useId, useState } from 'preact/hooks';
import { CancelButton } from '../components/CancelButton';
import { Heard } from '../components/Heard';
import { ProgressBar } from '../components/ProgressBar';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { nextPreparingPercent, PREPARING_START, PREPARING_TICK_MS } from '../preparing';

interface PreparingCardProps {
  /** The picture's lines being fetched; null for the sound alone. */
  quality: number | null;
  onCancel: () => void;
}

/** The simulated percentage lives as long as the card: every download starts it again. */
function usePreparingPercent(): number {
  const [percent, setPercent] = useState(PREPARING_START);
  useEffect(() => {
    const timer = setInterval(() => setPercent(nextPreparingPercent), PREPARING_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  return percent;
}

export function PreparingCard({ quality, onCancel }: PreparingCardProps): JSX.Element {
  const percent = usePreparingPercent();
  const card = useFocusOnShow<HTMLElement>();
  const title = useId();
  const summary = useId();
  return (
    // Named by its heading and its line together, not described by the line: Orca 48 keeps what
    // it read as a description for two seconds under an address that a new element can take
    // over, and then leaves the new card's line unsaid; a name it reads afresh.
    <article
      class="preparing-card"
      ref={card}
      tabIndex={-1}
      aria-labelledby={`${title} ${summary}`}
      aria-live="polite"
      aria-busy="true"
    >
      <div class="preparing-visual" aria-hidden="true">
        <div class="preparing-ring" />
        <div class="preparing-play">▶</div>
      </div>
      <h2 id={title}>{quality === null ? 'يتم تجهيز الصوت للتحميل' : 'يتم تجهيز الفيديو للتحميل'}</h2>
      {/* Heard as one sentence: the accessible text lost the space before the strong. */}
      {quality === null ? (
        <p>
          <Heard as="نتحقق من المسارات ونختار أفضل صوت متاح بصيغة M4A." heardId={summary}>
            {'نتحقق من المسارات ونختار أفضل صوت متاح بصيغة '}
            <strong dir="ltr">M4A</strong>.
          </Heard>
        </p>
      ) : (
        <p>
          <Heard as={`نتحقق من المسارات ونختار أفضل جودة متاحة حتى ${quality} بكسل.`} heardId={summary}>
            {'نتحقق من المسارات ونختار أفضل جودة متاحة حتى '}
            <strong dir="ltr">{quality}p</strong>.
          </Heard>
        </p>
      )}
      <div class="preparing-progress-head">
        <p>تقدم التجهيز</p>
        <p class="preparing-percent" dir="ltr">
          {percent}%
        </p>
      </div>
      <ProgressBar class="preparing-track" label="يتم تجهيز التحميل" percent={percent} />
      <p class="preparing-status">
        <span class="pulse-dot" aria-hidden="true" />
        {' قد تستغرق هذه الخطوة بضع ثوانٍ'}
      </p>
      <CancelButton onCancel={onCancel} />
    </article>
  );
}
