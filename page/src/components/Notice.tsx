import type { JSX } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const CONSENT_TEXT =
  'أتعهد باستخدام TOVRA فقط مع الفيديوهات التي أملكها أو المصرح لي بتنزيلها، وأتحمل مسؤولية الالتزام بحقوق النشر وشروط المنصة.';

/** The responsible-use notice, over the whole card until it is accepted. */
export function Notice({ onAccept }: { onAccept: () => void }): JSX.Element {
  const acceptButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    acceptButton.current?.focus();
  }, []);

  return (
    <div class="consent-backdrop">
      <div class="consent-card" role="dialog" aria-modal="true" aria-labelledby="consent-title">
        <div class="consent-mark" aria-hidden="true">
          ✓
        </div>
        <h2 id="consent-title">استخدام مسؤول</h2>
        <p>{CONSENT_TEXT}</p>
        <button type="button" class="primary-button" ref={acceptButton} onClick={onAccept}>
          أوافق وأتابع
        </button>
        <small>لا يجمع TOVRA بياناتك ولا يرفع روابطك إلى خادم.</small>
      </div>
    </div>
  );
}
