import type { JSX } from 'preact';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { BackButton } from '../components/BackButton';
import { Disclosure } from '../components/Disclosure';
import { FolderPath } from '../components/FolderPath';
import { RadioChoices } from '../components/RadioChoices';
import { SignInSetting } from '../components/SignInSetting';
import { ToggleSetting } from '../components/ToggleSetting';
import { progressLine } from '../engineSupply';
import { focusAfterDialog } from '../focusAfterDialog';
import type { AppSettings } from '../hooks/useAppSettings';
import { useFocusOnShow } from '../hooks/useFocusOnShow';
import { ALL_KEYS, choiceKey, choiceLabel, DEFAULT_CHOICE } from '../quality';
import { spokenChoice } from '../spoken';
import { readSubtitleDefault, SUBTITLE_DEFAULTS, subtitleDefaultLabel } from '../subtitles';
import type { EngineUpdateProgress } from '../types';

const PRIVACY_TEXT =
  'لا يجمع TOVRA بيانات شخصية ولا يستخدم تحليلات أو تتبعًا. تبقى إعداداتك على جهازك، ويتصل محرك التحميل بيوتيوب فقط لتنفيذ الطلب الذي تبدأه أنت.';
const CONTACTS_TEXT =
  'لا يتصل TOVRA بنفسه إلا بجهتين: ملفات الإصدار الرسمية لمحرك التحميل yt-dlp على GitHub، ليبقى المحرك حديثًا وموثّقًا بتوقيعه (مرة في اليوم على الأكثر، ولا شيء إذا أوقفت التحديث التلقائي)، وخوادم صور يوتيوب لعرض الصورة المصغرة للفيديو الذي تلصقه.';

interface SettingsViewProps {
  settings: AppSettings;
  /** Opened to update the engine: the focus lands on the update button instead of the heading. */
  focusEngineUpdate: boolean;
  /** Opened from an error card's sign-in way out: the browser choice takes the focus. */
  focusSignIn?: boolean;
  /** The running update's last progress event, if any. */
  updateProgress: EngineUpdateProgress | null;
  /** Opens the folder picker, settled once it has closed; its refusals belong to the main view's error card. */
  onChooseFolder: () => Promise<unknown>;
  onBack: () => void;
}

export function SettingsView({
  settings,
  focusEngineUpdate,
  focusSignIn = false,
  updateProgress,
  onChooseFolder,
  onBack,
}: SettingsViewProps): JSX.Element {
  const { dirText, quality, autoOpen, autoUpdate, engineVersion, updating, updateMessage } = settings;
  const progressText = updating ? progressLine(updateProgress) : '';
  const view = useFocusOnShow<HTMLElement>(!focusEngineUpdate && !focusSignIn);
  const title = useId();
  const intro = useId();
  const versionLineId = useId();
  const progressLineId = useId();
  const updateButton = useFocusOnShow<HTMLButtonElement>(focusEngineUpdate);
  const buttonText = updating ? 'يتم التحديث…' : 'تحديث محرك التحميل';
  const cancelButton = useRef<HTMLButtonElement>(null);
  // Once the folder picker has closed, the focus is back on the folder's button, a new one for
  // each folder so that its new path is heard: after a native dialog Orca is otherwise left on an
  // unnamed object, and it keeps the name it read first for an element whose words change.
  const folderButton = useRef<HTMLButtonElement>(null);
  const [pickerClosed, setPickerClosed] = useState(0);
  useEffect(() => {
    if (pickerClosed > 0) focusAfterDialog(() => folderButton.current?.focus());
  }, [pickerClosed]);
  const chooseFolder = (): void => {
    onChooseFolder().then(
      () => setPickerClosed((n) => n + 1),
      () => undefined,
    );
  };
  // The update button is disabled while an update runs, so focus goes to its cancel button, and
  // back to the update button once the update has ended, whichever way. In the task that draws
  // them, as the cards take it: the redraw removes the button that had the focus, and Orca 48,
  // handling that removal, takes what is focused by then as its new focus; a focus that came a
  // frame later could find itself taken already, and not be said.
  const wasUpdating = useRef(updating);
  useLayoutEffect(() => {
    if (updating === wasUpdating.current) return;
    wasUpdating.current = updating;
    (updating ? cancelButton : updateButton).current?.focus();
  }, [updating]);
  return (
    <article class="panel-view" ref={view} tabIndex={-1} aria-labelledby={title} aria-describedby={intro}>
      <div class="panel-heading">
        <p class="over-title">إعدادات بسيطة</p>
        <h1 id={title}>الإعدادات</h1>
        <p id={intro}>خصّص طريقة حفظ الفيديوهات على جهازك.</p>
      </div>
      <div class="settings-list">
        <div class="setting-block">
          <p class="setting-label" id="download-dir-label">
            مجلد الحفظ
          </p>
          <button
            key={dirText}
            type="button"
            ref={folderButton}
            class="path-picker"
            aria-describedby="download-dir-label"
            title={dirText || undefined}
            onClick={chooseFolder}
          >
            <FolderPath path={dirText || 'Downloads'} />
            <strong>تغيير</strong>
          </button>
        </div>
        <div class="setting-block">
          {/* The choice a download starts from; a stored value that names none counts as the default. */}
          <RadioChoices
            id="quality"
            class="setting-choices"
            legend="الجودة الافتراضية"
            options={ALL_KEYS.map((key) => ({ value: key, face: <span class="quality-name">{choiceLabel(key)}</span>, heard: spokenChoice(key) }))}
            chosen={choiceKey(quality) ?? DEFAULT_CHOICE}
            onChoose={settings.setQuality}
          />
        </div>
        <ToggleSetting
          title="فتح المجلد تلقائيًا"
          note="بعد اكتمال التنزيل"
          checked={Boolean(autoOpen)}
          onChange={settings.setAutoOpen}
        />
        <ToggleSetting
          title="إضافة بيانات الفيديو والغلاف إلى الملف"
          note="العنوان والقناة والتاريخ والوصف والفصول وصورة الغلاف"
          checked={settings.embedMetadata}
          onChange={settings.setEmbedMetadata}
        />
        <div class="setting-block">
          {/* The track a preview starts from, when the video has it; a video MP4 only. */}
          <RadioChoices
            id="subtitle-default"
            class="setting-choices"
            legend="الترجمة الافتراضية"
            options={SUBTITLE_DEFAULTS.map((setting) => ({
              value: setting,
              face: <span class="quality-name">{subtitleDefaultLabel(setting)}</span>,
              heard: subtitleDefaultLabel(setting),
            }))}
            chosen={settings.subtitleDefault}
            onChoose={(value) => settings.setSubtitleDefault(readSubtitleDefault(value))}
          />
        </div>
        <ToggleSetting
          title="تحديث المحرك تلقائيًا"
          note="يتحقق مرة في اليوم من إصدار موقّع أحدث"
          checked={Boolean(autoUpdate)}
          onChange={settings.setAutoUpdate}
        />
        <SignInSetting
          chosen={settings.signInBrowser}
          browsers={settings.signInBrowsers}
          onChoose={settings.setSignInBrowser}
          focusOnOpen={focusSignIn}
        />
        <div class="engine-card">
          {/* Paragraphs, not spans: WebKitGTK leaves inline items of a flex row out of the accessibility tree. */}
          <div class="engine-row">
            <p>محرك التحميل</p>
            <p class="engine-version" id={versionLineId} dir="ltr">
              {`yt-dlp ${engineVersion}`}
            </p>
          </div>
          {/* A new button for each result: the focus comes back to it when an update ends, and
              only the focus arriving on a new element is spoken, also when the update was too
              quick for the focus to leave. The result is in its name, after the button's own
              words, and the version is its description: Orca 48 keeps an element's description
              for two seconds under the element's address, which a new element takes over from
              one just removed, so a new button could be said with the removed one's empty
              description; a name it reads afresh. A name that differs from the button before
              it also keeps Orca 48 from taking the new one silently. A label of its own, not
              the lines it is made of: Orca 43 says a button labelled by its own text twice. The
              result line stays no live region, which WebKitGTK left out of the two-line
              description this had. */}
          <button
            key={updateMessage}
            type="button"
            ref={updateButton}
            class="engine-button"
            disabled={updating}
            aria-label={updateMessage !== '' ? `${buttonText} ${updateMessage}` : undefined}
            aria-describedby={updateMessage !== '' ? versionLineId : undefined}
            onClick={settings.runEngineUpdate}
          >
            {buttonText}
          </button>
          {progressText !== '' && (
            <p class="engine-result engine-progress" id={progressLineId} role="status">
              {progressText}
            </p>
          )}
          {updating && (
            <button
              type="button"
              class="engine-cancel-button"
              ref={cancelButton}
              aria-describedby={progressText !== '' ? progressLineId : undefined}
              onClick={settings.cancelEngineUpdate}
            >
              إلغاء التحديث
            </button>
          )}
          {updateMessage !== '' && (
            <p class="engine-result">
              {updateMessage}
            </p>
          )}
        </div>
        <Disclosure class="privacy-card" title="سياسة الخصوصية المحلية">
          <p>{PRIVACY_TEXT}</p>
          <p>{CONTACTS_TEXT}</p>
        </Disclosure>
      </div>
      <BackButton onBack={onBack} />
    </article>
  );
}
