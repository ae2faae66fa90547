import type { JSX } from 'preact';
import { useId, useLayoutEffect, useRef } from 'preact/hooks';
import { INSTALLED_PREFIX, PREPARING_TEXT, progressFigure } from '../engineSupply';
import type { EngineSupply } from '../hooks/useEngineSupply';

interface EnginePreparationLineProps {
  supply: EngineSupply;
  /** A link waits for the preparation: the line shows even before the download starts. */
  linkWaiting: boolean;
}

/**
 * Whether the user is waiting rather than doing something: the focus is nowhere, or in the empty
 * link field. The line takes the focus then, since the focus arriving is all WebKitGTK's screen
 * reader speaks; it never takes it from a link being typed or from any other control.
 */
export function userIsIdle(): boolean {
  const focused = document.activeElement;
  if (focused === null || focused === document.body) return true;
  return focused instanceof HTMLInputElement && focused.id === 'video-url' && focused.value.trim() === '';
}

/**
 * One quiet line about the engine's automatic update: its preparation with the download's
 * percentage, the failure's cause with a way to try again, or the version just installed. Each of
 * the three is a new element (keyed), which takes the focus when it appears to a user who is waiting.
 */
export function EnginePreparationLine({ supply, linkWaiting }: EnginePreparationLineProps): JSX.Element | null {
  const { preparing, progress, failure, installedVersion } = supply;
  const text = useId();
  const target = useRef<HTMLElement | null>(null);
  const keep = (element: HTMLElement | null): void => {
    target.current = element;
  };
  const state =
    preparing && (progress !== null || linkWaiting)
      ? 'preparing'
      : failure !== null
        ? 'failed'
        : installedVersion !== null
          ? 'installed'
          : null;
  // In the task that draws the new line, which removes the one that had the focus: Orca 48,
  // handling that removal, takes the next line as its focus, and says it only if the web view
  // reports it focused by then; a focus after the paint was taken silently.
  useLayoutEffect(() => {
    if (state !== null && userIsIdle()) target.current?.focus();
  }, [state]);

  if (state === 'preparing') {
    const figure = progressFigure(progress);
    return (
      <p key="preparing" class="engine-line" role="status" ref={keep} tabIndex={-1} aria-labelledby={text}>
        <span id={text}>{PREPARING_TEXT}</span>
        {figure && (
          <bdi class="engine-line-figure" dir="ltr">
            {figure}
          </bdi>
        )}
      </p>
    );
  }
  if (state === 'failed') {
    return (
      <p key="failed" class="engine-line engine-line-failed" role="status">
        <span id={text}>{`تعذر تجهيز محرك التحميل (${failure})، ويعمل TOVRA بالمحرك الموجود.`}</span>
        <button type="button" class="engine-line-retry" ref={keep} aria-describedby={text} onClick={supply.retry}>
          إعادة المحاولة
        </button>
      </p>
    );
  }
  if (state === 'installed') {
    return (
      <p key="installed" class="engine-line" role="status" ref={keep} tabIndex={-1} aria-labelledby={text}>
        <span id={text}>
          {INSTALLED_PREFIX}
          <bdi dir="ltr">{installedVersion}</bdi>
        </span>
      </p>
    );
  }
  return null;
}
