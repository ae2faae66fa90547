import type { JSX } from 'preact';
import { engineLooksOld, oldEngineLine } from '../engineSupply';
import type { ErrorRecord } from '../types';

interface ErrorCardProps {
  error: ErrorRecord;
  /** The engine's age when the failure came from the engine itself (a query or a download). */
  engineAgeDays?: number | null;
  onRetry: () => void;
  onOpenSettings: () => void;
}

/** The engine itself is too old for the site: the way out is the update in the settings. */
const ENGINE_OUTDATED = 'engine_outdated';

function copyDetails(text: string): void {
  try {
    navigator.clipboard.writeText(text).catch(() => undefined);
  } catch {
    // No clipboard in this web view; the details stay selectable by hand.
  }
}

export function ErrorCard({ error, engineAgeDays, onRetry, onOpenSettings }: ErrorCardProps): JSX.Element {
  const oldEngine = engineLooksOld(engineAgeDays);
  const engineOutdated = error.code === ENGINE_OUTDATED || oldEngine;
  return (
    <section class="error-card" role="alert">
      <div class="error-icon" aria-hidden="true">
        !
      </div>
      <h2>{error.message}</h2>
      {!engineOutdated && <p class="error-hint">تحقق من الرابط والاتصال ثم حاول مجددًا.</p>}
      {oldEngine && <p class="error-hint">{oldEngineLine(engineAgeDays)}</p>}
      {error.details && (
        <details class="error-details">
          <summary>التفاصيل التقنية</summary>
          <pre dir="ltr">{error.details}</pre>
          <button type="button" class="copy-button" onClick={() => copyDetails(error.details ?? '')}>
            نسخ التفاصيل
          </button>
        </details>
      )}
      {engineOutdated && (
        <button type="button" class="primary-button" onClick={onOpenSettings}>
          تحديث المحرك
        </button>
      )}
      <button type="button" class={engineOutdated ? 'secondary-button' : 'primary-button'} onClick={onRetry}>
        المحاولة مجددًا
      </button>
    </section>
  );
}
