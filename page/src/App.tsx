import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, listen } from './bridge';
import { DEVELOPER_CREDIT, PROFILE_HANDLE, PROFILE_LABEL, PROFILE_URL } from './brand';
import { CLIPBOARD_ERROR, normalizeError } from './errors';
import { clampPercent, fileName, formatDuration, formatSize, headline, isLongVideo, stageLabel } from './format';
import { nextPreparingPercent, PREPARING_START, PREPARING_TICK_MS } from './preparing';
import { readConsent, readSetting, writeConsent, writeSetting } from './settings';
import type {
  AppStatus,
  DownloadProgress,
  DownloadRequest,
  DownloadResult,
  ErrorRecord,
  Phase,
  VideoInfo,
  View,
} from './types';

const IDLE_PROGRESS: DownloadProgress = { stage: 'fetching', percent: 0 };
const LOGO_SRC = '/tovra-logo.png';
const APP_NAME = 'TOVRA | توفرا';
const PRIVACY_TEXT =
  'لا يجمع TOVRA بيانات شخصية ولا يستخدم تحليلات أو تتبعًا. تبقى إعداداتك على جهازك، ويتصل محرك التحميل بيوتيوب فقط لتنفيذ الطلب الذي تبدأه أنت.';
const CONSENT_TEXT =
  'أتعهد باستخدام TOVRA فقط مع الفيديوهات التي أملكها أو المصرح لي بتنزيلها، وأتحمل مسؤولية الالتزام بحقوق النشر وشروط المنصة.';

/** Stored settings are taken as they are; the views and the request only need their text form. */
function asText(value: unknown): string {
  return value === null || value === undefined ? '' : String(value);
}

function statValue(value: string | null | undefined): string {
  return value ? value : '—';
}

export function App(): JSX.Element {
  const [consentAccepted, setConsentAccepted] = useState(readConsent);
  const [view, setView] = useState<View>('main');
  const [phase, setPhaseState] = useState<Phase>('idle');
  const [url, setUrl] = useState('');
  const [video, setVideo] = useState<VideoInfo | null>(null);
  const [progress, setProgress] = useState<DownloadProgress>(IDLE_PROGRESS);
  const [error, setError] = useState<ErrorRecord | null>(null);
  const [filePath, setFilePath] = useState('');
  const [downloadDir, setDownloadDir] = useState<string>(() => readSetting('downloadDir', ''));
  const [quality, setQuality] = useState<string>(() => readSetting('quality', '720'));
  const [autoOpen, setAutoOpen] = useState<boolean>(() => readSetting('autoOpen', false));
  const [engineVersion, setEngineVersion] = useState('يتم التحقق…');
  const [appVersion, setAppVersion] = useState('1.0.0');
  const [updating, setUpdatingState] = useState(false);
  const [updateMessage, setUpdateMessage] = useState('');
  const [preparingPercent, setPreparingPercent] = useState(PREPARING_START);

  // State updates only show after the next redraw; these mirrors let a second click
  // that lands before it see the first one and stay a no-op.
  const phaseNow = useRef<Phase>('idle');
  const updatingNow = useRef(false);
  const autoOpenNow = useRef(autoOpen);
  autoOpenNow.current = autoOpen;
  // The start-up call decides on the folder read from storage, not one chosen meanwhile.
  const storedDirAtStart = useRef(downloadDir);
  const consentButton = useRef<HTMLButtonElement>(null);

  const setPhase = (next: Phase): void => {
    phaseNow.current = next;
    setPhaseState(next);
  };
  const setUpdating = (next: boolean): void => {
    updatingNow.current = next;
    setUpdatingState(next);
  };

  const isPreparing = phase === 'downloading' && progress.stage === 'fetching';
  const busy = phase === 'fetching' || phase === 'downloading';
  const canSubmit = url.trim() !== '' && phase !== 'fetching';
  const shownPercent = clampPercent(progress.percent);
  const qualityText = asText(quality);
  const dirText = asText(downloadDir);

  useEffect(() => {
    let mounted = true;
    invoke<AppStatus>('get_app_status').then(
      (status) => {
        if (!mounted) return;
        if (!storedDirAtStart.current) setDownloadDir(status.downloadDir);
        setEngineVersion(status.engineVersion);
        setAppVersion(status.appVersion);
      },
      (reason: unknown) => {
        if (mounted) setEngineVersion(normalizeError(reason).message);
      },
    );
    const subscription = listen<DownloadProgress>('download-progress', (payload) => {
      if (typeof payload === 'object' && payload !== null) setProgress(payload);
    });
    subscription.catch(() => undefined);
    return () => {
      mounted = false;
      subscription.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, []);

  useEffect(() => {
    writeSetting('downloadDir', downloadDir);
    writeSetting('quality', quality);
    writeSetting('autoOpen', autoOpen);
  }, [downloadDir, quality, autoOpen]);

  useEffect(() => {
    setPreparingPercent(PREPARING_START);
    if (!isPreparing) return undefined;
    const timer = setInterval(() => setPreparingPercent(nextPreparingPercent), PREPARING_TICK_MS);
    return () => clearInterval(timer);
  }, [isPreparing]);

  useEffect(() => {
    if (!consentAccepted) consentButton.current?.focus();
  }, [consentAccepted]);

  const resetFlow = (clearLink: boolean): void => {
    setPhase('idle');
    setVideo(null);
    setError(null);
    setFilePath('');
    setProgress(IDLE_PROGRESS);
    if (clearLink) setUrl('');
  };

  const showError = (reason: unknown): void => {
    setError(normalizeError(reason));
    setPhase('error');
  };

  const pasteLink = async (): Promise<void> => {
    try {
      const text = await navigator.clipboard.readText();
      setUrl(text.trim());
      setError(null);
    } catch {
      setError(CLIPBOARD_ERROR);
    }
  };

  const submitLink = async (event: Event): Promise<void> => {
    event.preventDefault();
    const link = url.trim();
    if (link === '' || phaseNow.current === 'fetching') return;
    setError(null);
    setVideo(null);
    setPhase('fetching');
    try {
      const info = await invoke<VideoInfo>('get_video_info', { url: link });
      setVideo(info);
      setPhase('preview');
    } catch (reason) {
      showError(reason);
    }
  };

  const startDownload = async (): Promise<void> => {
    if (!video || phaseNow.current === 'downloading') return;
    setError(null);
    setProgress({ stage: 'fetching', percent: 0, message: 'بدء العملية' });
    setPhase('downloading');
    const request: DownloadRequest = {
      url: video.webpageUrl,
      title: video.title,
      videoId: video.id,
      quality: Number(quality),
      outputDir: dirText,
      estimatedBytes: video.filesizeApprox ?? null,
    };
    try {
      const result = await invoke<DownloadResult>('download_video', { request });
      setFilePath(result.filePath);
      setProgress({ stage: 'completed', percent: 100 });
      setPhase('success');
      if (autoOpenNow.current) await invoke('open_folder', { path: result.filePath });
    } catch (reason) {
      const record = normalizeError(reason);
      if (record.code === 'cancelled') {
        resetFlow(false);
      } else {
        setError(record);
        setPhase('error');
      }
    }
  };

  const requestCancel = (): void => {
    invoke('cancel_download').catch(showError);
  };

  const chooseFolder = (): void => {
    invoke<string | null>('choose_download_dir', { current: dirText }).then((chosen) => {
      if (typeof chosen === 'string' && chosen !== '') setDownloadDir(chosen);
    }, showError);
  };

  const runEngineUpdate = async (): Promise<void> => {
    if (updatingNow.current) return;
    setUpdating(true);
    setUpdateMessage('');
    try {
      const version = await invoke<string>('update_engine');
      setEngineVersion(asText(version));
      setUpdateMessage('تم تحديث محرك التحميل بنجاح.');
    } catch (reason) {
      setUpdateMessage(normalizeError(reason).message);
    } finally {
      setUpdating(false);
    }
  };

  const acceptConsent = (): void => {
    writeConsent();
    setConsentAccepted(true);
  };

  const toggleView = (target: View): void => {
    if (busy) return;
    setView((current) => (current === target ? 'main' : target));
  };

  // Fire-and-forget calls: their failures leave the page as it is.
  const quietly = (command: string, args: Record<string, unknown> = {}): void => {
    invoke(command, args).catch(() => undefined);
  };

  const copyDetails = (text: string): void => {
    try {
      navigator.clipboard.writeText(text).catch(() => undefined);
    } catch {
      // No clipboard in this web view; the details stay selectable by hand.
    }
  };

  const singleLine = phase === 'idle' || phase === 'preview' || phase === 'error';

  const mainView = (
    <div class="main-view">
      <div class="logo-wrap">
        <img class="app-logo" src={LOGO_SRC} alt={`${APP_NAME} — ${DEVELOPER_CREDIT}`} />
        <button
          type="button"
          class="x-profile"
          dir="ltr"
          aria-label={PROFILE_LABEL}
          title={PROFILE_URL}
          onClick={() => quietly('open_x_profile')}
        >
          <span class="x-mark" aria-hidden="true">
            𝕏
          </span>
          <span>{PROFILE_HANDLE}</span>
        </button>
      </div>

      <div class="headline">
        <p class="kicker" dir="ltr">
          Paste. Convert. Download.
        </p>
        <h1 class={singleLine ? 'single-line-headline' : undefined}>{headline(phase, progress.stage)}</h1>
        {phase === 'idle' && (
          <p class="intro">الصق رابط الفيديو، وسيتم تنزيله وتحويله على جهازك مباشرة دون رفعه إلى أي خادم.</p>
        )}
      </div>

      {(phase === 'idle' || phase === 'fetching') && (
        <form class="url-form" onSubmit={submitLink}>
          <label for="video-url">رابط الفيديو</label>
          <div class="url-input-wrap">
            <input
              id="video-url"
              type="url"
              dir="ltr"
              autocomplete="off"
              autocapitalize="off"
              spellcheck={false}
              placeholder="الصق رابط فيديو يوتيوب هنا"
              value={url}
              disabled={phase === 'fetching'}
              onInput={(event) => setUrl(event.currentTarget.value)}
            />
            <button type="button" class="paste-button" disabled={phase === 'fetching'} onClick={pasteLink}>
              لصق
            </button>
          </div>
          {phase === 'idle' && error && (
            <p class="field-hint" role="status">
              {error.message}
            </p>
          )}
          <button type="submit" class="primary-button" disabled={!canSubmit}>
            {phase === 'fetching' ? (
              <>
                <span class="spinner" aria-hidden="true" />
                {' يتم جلب البيانات…'}
              </>
            ) : (
              <>
                {'تحويل إلى MP4 '}
                <span aria-hidden="true">←</span>
              </>
            )}
          </button>
        </form>
      )}

      {phase === 'preview' && video && (
        <article class="video-card">
          {video.thumbnail && <img class="thumbnail" src={video.thumbnail} alt="الصورة المصغرة للفيديو" />}
          <div class="video-details">
            <h2>
              <bdi>{video.title}</bdi>
            </h2>
            <p class="channel">
              <bdi>{video.channel ? video.channel : 'قناة غير معروفة'}</bdi>
            </p>
            <div class="meta-row" dir="ltr">
              <span>{formatDuration(video.duration)}</span>
              <span>{formatSize(video.filesizeApprox)}</span>
              <span>{qualityText}p</span>
            </div>
          </div>
          {isLongVideo(video.duration) && (
            <p class="warning">هذا الفيديو طويل وقد يحتاج وقتًا ومساحة تخزين أكبر.</p>
          )}
          <button type="button" class="primary-button" onClick={startDownload}>
            {'تنزيل MP4 '}
            <span aria-hidden="true">↓</span>
          </button>
          <button type="button" class="secondary-button" onClick={() => resetFlow(false)}>
            تغيير الرابط
          </button>
        </article>
      )}

      {isPreparing && (
        <section class="preparing-card" aria-live="polite" aria-busy="true">
          <div class="preparing-visual" aria-hidden="true">
            <div class="preparing-ring" />
            <div class="preparing-play">▶</div>
          </div>
          <h2>يتم تجهيز الفيديو للتحميل</h2>
          <p>
            {'نتحقق من المسارات ونختار أفضل جودة متاحة حتى '}
            <strong dir="ltr">{qualityText}p</strong>.
          </p>
          <div class="preparing-progress-head">
            <span>تقدم التجهيز</span>
            <strong dir="ltr">{preparingPercent}%</strong>
          </div>
          <div
            class="preparing-track"
            role="progressbar"
            aria-label="يتم تجهيز التحميل"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={preparingPercent}
          >
            <span class="track-fill" style={{ width: `${preparingPercent}%` }} />
          </div>
          <p class="preparing-status">
            <span class="pulse-dot" aria-hidden="true" />
            {' قد تستغرق هذه الخطوة بضع ثوانٍ'}
          </p>
          <button type="button" class="danger-button" onClick={requestCancel}>
            إلغاء العملية
          </button>
        </section>
      )}

      {phase === 'downloading' && !isPreparing && (
        <section class="progress-card" aria-live="polite">
          <div class="progress-title">
            <div class="progress-text">
              <strong>{stageLabel(progress.stage)}</strong>
              <p>{progress.message ? progress.message : 'تتم المعالجة محليًا'}</p>
            </div>
            <strong class="progress-percent" dir="ltr">
              {Math.round(shownPercent)}%
            </strong>
          </div>
          <div
            class="progress-track"
            role="progressbar"
            aria-label="تقدم التحميل"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={shownPercent}
          >
            <span class="track-fill" style={{ width: `${shownPercent}%` }} />
          </div>
          <dl class="stats-grid">
            <div>
              <dt>تم تنزيله</dt>
              <dd dir="ltr">{statValue(progress.downloaded)}</dd>
            </div>
            <div>
              <dt>الحجم</dt>
              <dd dir="ltr">{statValue(progress.total)}</dd>
            </div>
            <div>
              <dt>السرعة</dt>
              <dd dir="ltr">{statValue(progress.speed)}</dd>
            </div>
            <div>
              <dt>المتبقي</dt>
              <dd dir="ltr">{statValue(progress.eta)}</dd>
            </div>
          </dl>
          <button type="button" class="danger-button" onClick={requestCancel}>
            إلغاء العملية
          </button>
        </section>
      )}

      {phase === 'success' && (
        <section class="success-card" aria-live="polite">
          <div class="success-icon" aria-hidden="true">
            ✓
          </div>
          <h2>تم تجهيز الفيديو بنجاح</h2>
          <p class="file-name" dir="ltr" title={filePath}>
            {fileName(filePath)}
          </p>
          <button type="button" class="primary-button" onClick={() => quietly('open_file', { path: filePath })}>
            فتح الملف
          </button>
          <button
            type="button"
            class="secondary-button"
            onClick={() => quietly('open_folder', { path: filePath })}
          >
            فتح مجلد التنزيلات
          </button>
          <button type="button" class="text-button" onClick={() => resetFlow(true)}>
            تحويل فيديو آخر
          </button>
        </section>
      )}

      {phase === 'error' && error && (
        <section class="error-card" role="alert">
          <div class="error-icon" aria-hidden="true">
            !
          </div>
          <h2>{error.message}</h2>
          <p class="error-hint">تحقق من الرابط والاتصال ثم حاول مجددًا.</p>
          {error.details && (
            <details class="error-details">
              <summary>التفاصيل التقنية</summary>
              <pre dir="ltr">{error.details}</pre>
              <button type="button" class="copy-button" onClick={() => copyDetails(error.details ?? '')}>
                نسخ التفاصيل
              </button>
            </details>
          )}
          <button type="button" class="primary-button" onClick={() => resetFlow(false)}>
            المحاولة مجددًا
          </button>
        </section>
      )}

      <p class="local-note">
        <span class="local-check" aria-hidden="true">
          ✓
        </span>
        {' يعمل محليًا على جهازك. لا تُرفع فيديوهاتك إلى خوادمنا.'}
      </p>
    </div>
  );

  const backButton = (
    <button type="button" class="secondary-button back-button" onClick={() => setView('main')}>
      العودة للرئيسية
    </button>
  );

  const settingsView = (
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
            onClick={chooseFolder}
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
          <select id="quality" value={qualityText} onChange={(event) => setQuality(event.currentTarget.value)}>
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
            onChange={(event) => setAutoOpen(event.currentTarget.checked)}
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
          <button type="button" class="engine-button" disabled={updating} onClick={runEngineUpdate}>
            {updating ? 'يتم التحديث…' : 'تحديث محرك التحميل'}
          </button>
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
      {backButton}
    </div>
  );

  const aboutView = (
    <div class="panel-view about-view">
      <img class="about-logo" src={LOGO_SRC} alt="شعار توفرا" />
      <h1>
        <span class="latin-part">TOVRA </span>
        <span class="arabic-part">| توفرا</span>
      </h1>
      <p>تطبيق محلي يساعدك على حفظ الفيديوهات المملوكة لك أو المصرح لك بتنزيلها بصيغة MP4.</p>
      <p>جميع عمليات التنزيل والمعالجة تتم على جهازك، ولا يتم رفع الفيديوهات أو الروابط إلى خوادمنا.</p>
      <p class="slogan" dir="ltr">
        <strong>Paste. Convert. Download.</strong>
      </p>
      <div class="about-meta">
        <span>{DEVELOPER_CREDIT}</span>
        <span dir="ltr">{`TOVRA v${appVersion}`}</span>
      </div>
      {backButton}
    </div>
  );

  const covered = !consentAccepted;

  return (
    <div class="desktop-canvas" dir="rtl">
      <section class="app-shell" aria-label="تطبيق توفرا">
        <header class="topbar" inert={covered}>
          <button
            type="button"
            class="icon-button"
            aria-label="الإعدادات"
            aria-pressed={view === 'settings'}
            disabled={busy}
            onClick={() => toggleView('settings')}
          >
            ⚙
          </button>
          <div class="mini-brand" dir="ltr">
            <strong>TOVRA</strong>
            <span>توفرا</span>
          </div>
          <button
            type="button"
            class="icon-button"
            aria-label="حول التطبيق"
            aria-pressed={view === 'about'}
            disabled={busy}
            onClick={() => toggleView('about')}
          >
            i
          </button>
        </header>

        <div class="view-slot" inert={covered}>
          {view === 'settings' ? settingsView : view === 'about' ? aboutView : mainView}
        </div>

        <footer class="app-footer" dir="ltr" inert={covered}>
          {DEVELOPER_CREDIT}
        </footer>

        {covered && (
          <div class="consent-backdrop">
            <div class="consent-card" role="dialog" aria-modal="true" aria-labelledby="consent-title">
              <div class="consent-mark" aria-hidden="true">
                ✓
              </div>
              <h2 id="consent-title">استخدام مسؤول</h2>
              <p>{CONSENT_TEXT}</p>
              <button type="button" class="primary-button" ref={consentButton} onClick={acceptConsent}>
                أوافق وأتابع
              </button>
              <small>لا يجمع TOVRA بياناتك ولا يرفع روابطك إلى خادم.</small>
            </div>
          </div>
        )}
      </section>
    </div>
  );
}
