import type { JSX } from 'preact';
import { browserLabel, offersSignIn, SIGN_IN_TITLE } from '../signIn';
import type { ErrorRecord } from '../types';

interface ErrorCardProps {
  error: ErrorRecord;
  onRetry: () => void;
  onOpenSettings: () => void;
  /** The browser whose sign-in was used, if any. */
  signInBrowser: string | null;
  onOpenSignIn: () => void;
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

export function ErrorCard({ error, onRetry, onOpenSettings, signInBrowser, onOpenSignIn }: ErrorCardProps): JSX.Element {
  const engineOutdated = error.code === ENGINE_OUTDATED;
  const signIn = !engineOutdated && offersSignIn(error);
  return (
    <section class="error-card" role="alert">
      <div class="error-icon" aria-hidden="true">
        !
      </div>
      <h2>{error.message}</h2>
      {!engineOutdated && <p class="error-hint">تحقق من الرابط والاتصال ثم حاول مجددًا.</p>}
      {error.details && (
        <details class="error-details">
          <summary>التفاصيل التقنية</summary>
          <pre dir="ltr">{error.details}</pre>
          <button type="button" class="copy-button" onClick={() => copyDetails(error.details ?? '')}>
            نسخ التفاصيل
          </button>
        </details>
      )}
      {signIn && signInBrowser && (
        <p class="error-hint sign-in-used">
          {'استُخدم تسجيل الدخول من '}
          <bdi dir="ltr">{browserLabel(signInBrowser)}</bdi>
          {'. يمكنك اختيار متصفح آخر.'}
        </p>
      )}
      {signIn && (
        <button type="button" class="primary-button" onClick={onOpenSignIn}>
          {SIGN_IN_TITLE}
        </button>
      )}
      {engineOutdated && (
        <button type="button" class="primary-button" onClick={onOpenSettings}>
          تحديث المحرك
        </button>
      )}
      <button
        type="button"
        class={engineOutdated || signIn ? 'secondary-button' : 'primary-button'}
        onClick={onRetry}
      >
        المحاولة مجددًا
      </button>
    </section>
  );
}
