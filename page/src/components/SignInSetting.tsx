import type { JSX } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { browserLabel, SIGN_IN_SETTING_ID, SIGN_IN_TITLE } from '../signIn';

interface SignInSettingProps {
  chosen: string | null;
  /** The browsers found on this machine; null while the backend has not said yet. */
  browsers: string[] | null;
  onChoose: (next: string | null) => void;
  /** Focus the choice at once: the user came here from an error card's way out. */
  focusOnOpen: boolean;
}

const NONE = '';

/** The browser whose sign-in the engine may read, off ("بدون") unless the user picks one. */
export function SignInSetting({ chosen, browsers, onChoose, focusOnOpen }: SignInSettingProps): JSX.Element {
  const select = useRef<HTMLSelectElement>(null);
  useEffect(() => {
    if (focusOnOpen) select.current?.focus();
  }, [focusOnOpen]);

  // Until the backend answers, a stored choice stays on show rather than reading as "none".
  const offered = browsers ?? (chosen ? [chosen] : []);
  return (
    <div class="setting-block sign-in-setting">
      <label class="setting-label" for={SIGN_IN_SETTING_ID}>
        {SIGN_IN_TITLE}
      </label>
      <select
        id={SIGN_IN_SETTING_ID}
        ref={select}
        value={chosen ?? NONE}
        aria-describedby="sign-in-what sign-in-risk"
        onChange={(event) => onChoose(event.currentTarget.value === NONE ? null : event.currentTarget.value)}
      >
        <option value={NONE}>بدون</option>
        {offered.map((name) => (
          <option key={name} value={name}>
            {browserLabel(name)}
          </option>
        ))}
      </select>
      <p class="setting-note" id="sign-in-what">
        يقرأ محرك التحميل تسجيل دخولك إلى YouTube من هذا المتصفح على جهازك فقط، ولا يُنسخ أو يُرسل إلى أي مكان آخر.
      </p>
      <p class="setting-note" id="sign-in-risk">
        قد يتخذ YouTube إجراءً بحق الحساب المستخدم بهذه الطريقة.
      </p>
    </div>
  );
}
