import type { JSX } from 'preact';
import { INSTALLED_PREFIX, PREPARING_TEXT, progressFigure } from '../engineSupply';
import type { EngineSupply } from '../hooks/useEngineSupply';

interface EnginePreparationLineProps {
  supply: EngineSupply;
  /** A link waits for the preparation: the line shows even before the download starts. */
  linkWaiting: boolean;
}

/**
 * One quiet line about the engine's automatic update: its preparation with the download's
 * percentage, the failure's cause with a way to try again, or the version just installed.
 * It speaks through a live region and leaves the focus where the user is typing.
 */
export function EnginePreparationLine({ supply, linkWaiting }: EnginePreparationLineProps): JSX.Element | null {
  const { preparing, progress, failure, installedVersion } = supply;
  if (preparing && (progress !== null || linkWaiting)) {
    const figure = progressFigure(progress);
    return (
      <p class="engine-line" role="status">
        <span>{PREPARING_TEXT}</span>
        {figure && (
          <bdi class="engine-line-figure" dir="ltr">
            {figure}
          </bdi>
        )}
      </p>
    );
  }
  if (failure !== null) {
    return (
      <p class="engine-line engine-line-failed" role="status">
        <span>{`تعذر تجهيز محرك التحميل (${failure})، ويعمل TOVRA بالمحرك الموجود.`}</span>
        <button type="button" class="engine-line-retry" onClick={supply.retry}>
          إعادة المحاولة
        </button>
      </p>
    );
  }
  if (installedVersion !== null) {
    return (
      <p class="engine-line" role="status">
        {INSTALLED_PREFIX}
        <bdi dir="ltr">{installedVersion}</bdi>
      </p>
    );
  }
  return null;
}
