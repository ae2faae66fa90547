import type { JSX } from 'preact';
import { useId, useLayoutEffect, useRef } from 'preact/hooks';
import { userIsIdle } from '../components/EnginePreparationLine';
import { Heard } from '../components/Heard';
import { ProgressBar } from '../components/ProgressBar';
import { QueueList } from '../components/QueueList';
import { guidanceFor, WAY_OUT_LABELS } from '../errorHints';
import { stageLabel } from '../format';
import type { QueueControls } from '../hooks/useQueue';
import { overallFigure } from '../progressFigure';
import { leftFigures, queuePlace, RESTORED_TEXT, summaryWords } from '../queue';

interface QueueCardProps {
  controls: QueueControls;
  /** Opens the folder picker: the chosen folder, or null. */
  onChooseFolder: () => Promise<string | null>;
  onOpenSettings: () => void;
}

/**
 * The download queue: where it has got, the running item, why it stopped, its end, and its items.
 * What changes is said by a new line that takes the focus, as every card here is heard, but only
 * from a user who is waiting or is at the queue's own controls, never from one busy elsewhere.
 */
export function QueueCard({ controls, onChooseFolder, onOpenSettings }: QueueCardProps): JSX.Element | null {
  const { queue, said, restored } = controls;
  const card = useRef<HTMLElement>(null);
  const line = useRef<HTMLParagraphElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const toggled = useRef(false);
  const heading = useId();
  const saidId = useId();
  const paused = queue?.paused ?? false;

  useLayoutEffect(() => {
    const focused = document.activeElement;
    const atControls = card.current?.contains(focused) && !focused?.closest('.queue-list');
    if (said && (userIsIdle() || atControls)) line.current?.focus();
  }, [said?.seq]);
  // The pause button becomes the resume button: a new button, which takes the focus it had and is
  // heard by its new name.
  useLayoutEffect(() => {
    if (toggled.current) toggle.current?.focus();
    toggled.current = false;
  }, [paused]);

  if (!queue || (queue.items.length === 0 && !said)) return null;
  const { overall, pauseReason } = queue;
  const running = queue.items.find((item) => item.state === 'running');
  const left = leftFigures(overall);
  const guidance = pauseReason && guidanceFor(pauseReason);
  const wayOut = guidance?.wayOut;
  const figure = running?.progress ? Math.round(overallFigure(running.progress, running.audioOnly) ?? 0) : 0;
  const press = (act: () => void) => () => {
    toggled.current = true;
    act();
  };

  return (
    <section class="queue-card" ref={card} aria-labelledby={heading}>
      <h2 id={heading}>قائمة التنزيل</h2>
      {said && (
        // Named by its words, which Orca reads afresh for each new line it is given the focus of.
        <p key={said.seq} class="queue-said" ref={line} tabIndex={-1} role="status" aria-labelledby={saidId}>
          <span id={saidId}>{said.text}</span>
        </p>
      )}
      {overall.total > 0 && (
        <p class="queue-overall">
          <span>{queuePlace(overall)}</span>
          {left && (
            <span dir="ltr">
              <Heard as={left.heard}>{left.shown}</Heard>
            </span>
          )}
        </p>
      )}
      {running && (
        <div class="queue-running">
          <p dir="auto">{`${running.title}: ${stageLabel(running.progress?.stage ?? 'fetching', running.audioOnly)}`}</p>
          <ProgressBar class="progress-track" label="تقدم العنصر الجاري" percent={figure} />
          <button type="button" class="queue-button" onClick={() => controls.cancel(running.id)}>
            إلغاء العنصر الجاري
          </button>
        </div>
      )}
      {paused && !overall.ended && overall.total > 0 && (
        <div class="queue-paused">
          {pauseReason ? (
            <>
              <p>{pauseReason.message}</p>
              {guidance?.hint && <p>{guidance.hint}</p>}
            </>
          ) : (
            <p>{restored ? RESTORED_TEXT : 'قائمة التنزيل متوقفة مؤقتًا.'}</p>
          )}
          {wayOut === 'changeFolder' && (
            <button
              type="button"
              class="secondary-button"
              onClick={() => void onChooseFolder().then((folder) => (folder ? controls.moveWaiting(folder) : undefined))}
            >
              {WAY_OUT_LABELS.changeFolder}
            </button>
          )}
          {wayOut === 'updateEngine' && (
            <button type="button" class="secondary-button" onClick={onOpenSettings}>
              {WAY_OUT_LABELS.updateEngine}
            </button>
          )}
        </div>
      )}
      {overall.total > 0 && !overall.ended && (
        <button
          key={paused ? 'resume' : 'pause'}
          ref={toggle}
          type="button"
          class={paused ? 'primary-button' : 'secondary-button'}
          onClick={press(paused ? controls.resume : controls.pause)}
        >
          {paused ? 'استئناف' : 'إيقاف مؤقت'}
        </button>
      )}
      {overall.ended && (
        <div class="queue-summary">
          <p>{summaryWords(overall)}</p>
          {overall.failed > 0 && (
            <button type="button" class="primary-button" onClick={controls.retryFailed}>
              إعادة محاولة الفاشلة
            </button>
          )}
          <button
            type="button"
            class="secondary-button"
            onClick={() => {
              controls.clearFinished();
              // The card goes with its last items: the focus goes on to what comes next.
              document.getElementById('video-url')?.focus();
            }}
          >
            مسح المنتهية
          </button>
        </div>
      )}
      {overall.total > 0 && <QueueList items={queue.items} onCancel={controls.cancel} onRetry={controls.retry} />}
    </section>
  );
}
