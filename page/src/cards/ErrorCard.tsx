import type { JSX } from 'preact';
import { useId, useRef } from 'preact/hooks';
import { Disclosure } from '../components/Disclosure';
import { Heard } from '../components/Heard';
import { engineLooksOld, oldEngineLine } from '../engineSupply';
import { existingFile, guidanceFor, WAY_OUT_LABELS } from '../errorHints';
import { focusAfterDialog } from '../focusAfterDialog';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { browserLabel, offersSignIn, SIGN_IN_TITLE } from '../signIn';
import type { ErrorRecord } from '../types';

interface ErrorCardProps {
  error: ErrorRecord;
  /** The engine's age when the failure came from the engine itself (a query or a download). */
  engineAgeDays?: number | null;
  onRetry: () => void;
  /** Opens the folder picker; true once a folder was chosen and the download tried again in it. */
  onChangeFolder: () => Promise<boolean>;
  /** Opens the folder that holds this file. */
  onOpenFolder: (file: string) => void;
  /** Opens the settings with the focus on the engine update. */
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

export function ErrorCard({
  error,
  engineAgeDays,
  onRetry,
  onChangeFolder,
  onOpenFolder,
  onOpenSettings,
  signInBrowser,
  onOpenSignIn,
}: ErrorCardProps): JSX.Element {
  const card = useFocusOnShow<HTMLElement>();
  const message = useId();
  const hints = useId();
  const oldEngine = engineLooksOld(engineAgeDays);
  const engineOutdated = error.code === ENGINE_OUTDATED || oldEngine;
  // An old engine may be the cause of a sign-in failure too, so both ways out can show.
  const signIn = error.code !== ENGINE_OUTDATED && offersSignIn(error);
  const { hint, wayOut } = guidanceFor(error);
  const wayOutButton = useRef<HTMLButtonElement>(null);
  const takeWayOut = (): void => {
    if (wayOut === 'openFolder') onOpenFolder(existingFile(error) ?? '');
    else if (wayOut === 'updateEngine') onOpenSettings();
    // A picker closed with no folder leaves Orca on an unnamed object: the focus comes back here.
    else if (wayOut === 'changeFolder') {
      onChangeFolder().then(
        (changed) => {
          if (!changed) focusAfterDialog(() => wayOutButton.current?.focus());
        },
        () => undefined,
      );
    }
  };
  const primaryTaken = engineOutdated || signIn || wayOut !== undefined;
  return (
    // In the Tab order, so that the message can be heard again from the keyboard. Named by the
    // message and the hints together: Orca 48 says an alert's description twice.
    <section class="error-card" role="alert" ref={card} tabIndex={0} aria-labelledby={`${message} ${hints}`}>
      <div class="error-icon" aria-hidden="true">
        !
      </div>
      <h2 id={message}>{error.message}</h2>
      <div id={hints}>
        {!engineOutdated && hint !== null && <p class="error-hint">{hint}</p>}
        {oldEngine && <p class="error-hint">{oldEngineLine(engineAgeDays)}</p>}
      </div>
      {error.details && (
        <Disclosure class="error-details" title="التفاصيل التقنية">
          <pre dir="ltr">{error.details}</pre>
          <button type="button" class="copy-button" onClick={() => copyDetails(error.details ?? '')}>
            نسخ التفاصيل
          </button>
        </Disclosure>
      )}
      {signIn && signInBrowser && (
        <p class="error-hint sign-in-used">
          <Heard as={`استُخدم تسجيل الدخول من ${browserLabel(signInBrowser)}. يمكنك اختيار متصفح آخر.`}>
            {'استُخدم تسجيل الدخول من '}
            <bdi dir="ltr" lang="en">
              {browserLabel(signInBrowser)}
            </bdi>
            {'. يمكنك اختيار متصفح آخر.'}
          </Heard>
        </p>
      )}
      {signIn && (
        <button type="button" class={oldEngine ? 'secondary-button' : 'primary-button'} onClick={onOpenSignIn}>
          {SIGN_IN_TITLE}
        </button>
      )}
      {engineOutdated && (
        <button type="button" class="primary-button" onClick={onOpenSettings}>
          تحديث المحرك
        </button>
      )}
      {wayOut !== undefined && !engineOutdated && (
        <button type="button" class="primary-button way-out" ref={wayOutButton} onClick={takeWayOut}>
          {WAY_OUT_LABELS[wayOut]}
        </button>
      )}
      <button
        type="button"
        class={primaryTaken ? 'secondary-button' : 'primary-button'}
        onClick={onRetry}
      >
        المحاولة مجددًا
      </button>
    </section>
  );
}
