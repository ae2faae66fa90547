import type { JSX } from 'preact';
import { Disclosure } from '../components/Disclosure';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import type { ErrorRecord } from '../types';

interface ErrorCardProps {
  error: ErrorRecord;
  onRetry: () => void;
  /** Opens the settings with the focus on the engine update. */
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

export function ErrorCard({ error, onRetry, onOpenSettings }: ErrorCardProps): JSX.Element {
  const heading = useFocusOnShow<HTMLHeadingElement>();
  const engineOutdated = error.code === ENGINE_OUTDATED;
  return (
    <section class="error-card" role="alert">
      <div class="error-icon" aria-hidden="true">
        !
      </div>
      <h2 ref={heading} tabIndex={-1}>
        {error.message}
      </h2>
      {!engineOutdated && <p class="error-hint">تحقق من الرابط والاتصال ثم حاول مجددًا.</p>}
      {error.details && (
        <Disclosure class="error-details" title="التفاصيل التقنية">
          <pre dir="ltr">{error.details}</pre>
          <button type="button" class="copy-button" onClick={() => copyDetails(error.details ?? '')}>
            نسخ التفاصيل
          </button>
        </Disclosure>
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
