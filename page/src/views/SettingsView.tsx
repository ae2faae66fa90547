import type { JSX } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { BackButton } from '../components/BackButton';
import type { AppSettings } from '../hooks/useAppSettings';

const PRIVACY_TEXT =
  'لا يجمع TOVRA بيانات شخصية ولا يستخدم تحليلات أو تتبعًا. تبقى إعداداتك على جهازك، ويتصل محرك التحميل بيوتيوب فقط لتنفيذ الطلب الذي تبدأه أنت.';

interface SettingsViewProps {
  settings: AppSettings;
  /** Opens the folder picker; its refusals belong to the main view's error card. */
  onChooseFolder: () => void;
  onBack: () => void;
}

export function SettingsView({ settings, onChooseFolder, onBack }: SettingsViewProps): JSX.Element {
  const { dirText, qualityText, autoOpen, engineVersion, updating, updateMessage } = settings;
  const updateButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  // The update button is disabled while an update runs, so focus goes to its cancel button, and
  // back to the update button once the update has ended, whichever way.
  const wasUpdating = useRef(updating);
  useEffect(() => {
    if (updating === wasUpdating.current) return;
    wasUpdating.current = updating;
    (updating ? cancelButton : updateButton).current?.focus();
  }, [updating]);
  return (
    <div class="panel-view">
      <div class="panel-heading">
        <p class="over-title">إعدادات بسيطة</p>
        <h1>الإعدادات</h1>
        <p>خصّص طريقة حفظ الفيديوهات على جهازك.</p>
      </div>
      <div class="settings-list">
        <div class="setting-block">
          <span class="setting-label" id="download-dir-label">
            مجلد الحفظ
          </span>
          <button
            type="button"
            class="path-picker"
            aria-describedby="download-dir-label"
            title={dirText || undefined}
            onClick={onChooseFolder}
          >
            <span class="path-text" dir="ltr">
              {dirText || 'Downloads'}
            </span>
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
          <div class="engine-row">
            <span>محرك التحميل</span>
            <span class="engine-version" dir="ltr">
              {`yt-dlp ${engineVersion}`}
            </span>
          </div>
          <button
            type="button"
            class="engine-button"
            ref={updateButton}
            disabled={updating}
            onClick={settings.runEngineUpdate}
          >
            {updating ? 'يتم التحديث…' : 'تحديث محرك التحميل'}
          </button>
          {updating && (
            <button
              type="button"
              class="engine-cancel-button"
              ref={cancelButton}
              onClick={settings.cancelEngineUpdate}
            >
              إلغاء التحديث
            </button>
          )}
          {updateMessage !== '' && (
            <p class="engine-result" role="status">
              {updateMessage}
            </p>
          )}
        </div>
        <details class="privacy-card">
          <summary>سياسة الخصوصية المحلية</summary>
          <p>{PRIVACY_TEXT}</p>
        </details>
      </div>
      <BackButton onBack={onBack} />
    </div>
  );
}
