import type { JSX } from 'preact';
import { BackButton } from '../components/BackButton';
import { Disclosure } from '../components/Disclosure';
import { FolderPath } from '../components/FolderPath';
import type { AppSettings } from '../hooks/useAppSettings';
import { useFocusOnShow } from '../hooks/useFocusOnShow';

const PRIVACY_TEXT =
  'لا يجمع TOVRA بيانات شخصية ولا يستخدم تحليلات أو تتبعًا. تبقى إعداداتك على جهازك، ويتصل محرك التحميل بيوتيوب فقط لتنفيذ الطلب الذي تبدأه أنت.';

interface SettingsViewProps {
  settings: AppSettings;
  /** Opened to update the engine: the focus lands on the update button instead of the heading. */
  focusEngineUpdate: boolean;
  /** Opens the folder picker; its refusals belong to the main view's error card. */
  onChooseFolder: () => void;
  onBack: () => void;
}

export function SettingsView({ settings, focusEngineUpdate, onChooseFolder, onBack }: SettingsViewProps): JSX.Element {
  const { dirText, qualityText, autoOpen, engineVersion, updating, updateMessage } = settings;
  const heading = useFocusOnShow<HTMLHeadingElement>(!focusEngineUpdate);
  const updateButton = useFocusOnShow<HTMLButtonElement>(focusEngineUpdate);
  return (
    <div class="panel-view">
      <div class="panel-heading">
        <p class="over-title">إعدادات بسيطة</p>
        <h1 ref={heading} tabIndex={-1}>
          الإعدادات
        </h1>
        <p>خصّص طريقة حفظ الفيديوهات على جهازك.</p>
      </div>
      <div class="settings-list">
        <div class="setting-block">
          <p class="setting-label" id="download-dir-label">
            مجلد الحفظ
          </p>
          <button
            type="button"
            class="path-picker"
            aria-describedby="download-dir-label"
            title={dirText || undefined}
            onClick={onChooseFolder}
          >
            <FolderPath path={dirText || 'Downloads'} />
            <strong>تغيير</strong>
          </button>
        </div>
        <div class="setting-block">
          <label class="setting-label" for="quality">
            الجودة الافتراضية
          </label>
          <select id="quality" value={qualityText} onChange={(event) => settings.setQuality(event.currentTarget.value)}>
            <option value="360">360p</option>
            <option value="480">480p</option>
            <option value="720">720p</option>
          </select>
        </div>
        <label class="toggle-row">
          <span class="toggle-text">
            <span class="toggle-title">فتح المجلد تلقائيًا</span>
            <small>بعد اكتمال التنزيل</small>
          </span>
          <input
            type="checkbox"
            checked={Boolean(autoOpen)}
            onChange={(event) => settings.setAutoOpen(event.currentTarget.checked)}
          />
          <span class="switch" aria-hidden="true">
            <span class="knob" />
          </span>
        </label>
        <div class="engine-card">
          {/* Paragraphs, not spans: WebKitGTK leaves inline items of a flex row out of the accessibility tree. */}
          <div class="engine-row">
            <p>محرك التحميل</p>
            <p class="engine-version" dir="ltr">
              {`yt-dlp ${engineVersion}`}
            </p>
          </div>
          <button
            type="button"
            ref={updateButton}
            class="engine-button"
            disabled={updating}
            onClick={settings.runEngineUpdate}
          >
            {updating ? 'يتم التحديث…' : 'تحديث محرك التحميل'}
          </button>
          {updateMessage !== '' && (
            <p class="engine-result" role="status">
              {updateMessage}
            </p>
          )}
        </div>
        <Disclosure class="privacy-card" title="سياسة الخصوصية المحلية">
          <p>{PRIVACY_TEXT}</p>
        </Disclosure>
      </div>
      <BackButton onBack={onBack} />
    </div>
  );
}
