import type { JSX } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { RadioChoices } from './RadioChoices';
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
const NONE_LABEL = 'بدون';

/** The browser whose sign-in the engine may read, off ("بدون") unless the user picks one. */
export function SignInSetting({ chosen, browsers, onChoose, focusOnOpen }: SignInSettingProps): JSX.Element {
  const chosenRadio = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focusOnOpen) chosenRadio.current?.focus();
  }, [focusOnOpen]);

  // Until the backend answers, a stored choice stays on show rather than reading as "none".
  const offered = browsers ?? (chosen ? [chosen] : []);
  return (
    <div class="setting-block sign-in-setting">
      <RadioChoices
        id={SIGN_IN_SETTING_ID}
        class="setting-choices"
        legend={SIGN_IN_TITLE}
        options={[
          { value: NONE, face: <span class="quality-name">{NONE_LABEL}</span>, heard: NONE_LABEL },
          ...offered.map((name) => ({
            value: name,
            face: (
              <span class="quality-name">
                <bdi dir="ltr" lang="en">
                  {browserLabel(name)}
                </bdi>
              </span>
            ),
            heard: browserLabel(name),
          })),
        ]}
        chosen={chosen ?? NONE}
        chosenRef={chosenRadio}
        describedBy="sign-in-what sign-in-risk"
        onChoose={(value) => onChoose(value === NONE ? null : value)}
      />
      <p class="setting-note" id="sign-in-what">
        يقرأ محرك التحميل تسجيل دخولك إلى YouTube من هذا المتصفح على جهازك فقط، ولا يُنسخ أو يُرسل إلى أي مكان آخر.
      </p>
      <p class="setting-note" id="sign-in-risk">
        قد يتخذ YouTube إجراءً بحق الحساب المستخدم بهذه الطريقة.
      </p>
    </div>
  );
}
