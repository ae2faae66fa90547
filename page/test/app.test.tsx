import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../src/App';
import type { VideoInfo } from '../src/types';
import { deferred, type Deferred, installShell, settle, startEachTestWithConsent, STATUS } from './fakeBridge';
import { focusAtRemoval, redrawnBeforePaint } from './focusAtRemoval';

const LINK = 'https://www.youtube.com/watch?v=abc123def45';
const VIDEO: VideoInfo = {
  id: 'abc123def45',
  title: 'عنوان الفيديو',
  channel: 'قناة تجريبية',
  duration: 125,
  thumbnail: 'https://i.ytimg.com/vi/abc123def45/hqdefault.jpg',
  // yt-dlp's estimate of its own pick, which the page never shows for a choice.
  filesizeApprox: 9000000,
  webpageUrl: 'https://www.youtube.com/watch?v=abc123def45',
  choices: [
    { quality: 360, audioOnly: false, estimatedBytes: 2000000, formatIds: ['134', '140'] },
    { quality: 480, audioOnly: false, estimatedBytes: null, formatIds: ['135', '140'] },
    { quality: 720, audioOnly: false, estimatedBytes: 5000000, formatIds: ['136', '140'] },
    { quality: null, audioOnly: true, estimatedBytes: 1000000, formatIds: ['140'] },
  ],
};
const FILE = 'C:\\Users\\me\\Downloads\\عنوان الفيديو [abc123def45].mp4';
const CANCELLED = { code: 'cancelled', message: 'ألغى المستخدم العملية.', details: null };
const HEADLINE = 'حوّل مقطع يوتيوب إلى فيديو MP4';

startEachTestWithConsent();

async function start(handlers: Parameters<typeof installShell>[0] = {}) {
  const shell = installShell(handlers);
  const view = render(<App />);
  await settle();
  return { shell, ...view };
}

const field = () => screen.getByLabelText('رابط الفيديو') as HTMLInputElement;
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const settingsButton = () => button('الإعدادات') as HTMLButtonElement;
const aboutButton = () => button('حول التطبيق') as HTMLButtonElement;
/** What each pill shows, drawn by the style sheet from its data-shown. */
const pills = () => [...document.querySelectorAll<HTMLElement>('.meta-row p .shown')].map((pill) => pill.dataset.shown);
/** Each figure of the progress card: its label, what it shows and what a screen reader says. */
const stats = () =>
  [...document.querySelectorAll('.stats-grid > div')].map((cell) => [
    cell.querySelector('dt')!.textContent,
    cell.querySelector<HTMLElement>('dd .shown')!.dataset.shown,
    cell.querySelector('dd .for-the-ear')!.textContent,
  ]);
/** What a screen reader says for each pill. */
const heardPills = () => [...document.querySelectorAll('.meta-row p .for-the-ear')].map((pill) => pill.textContent);
// The headline stays drawn but leaves the tree while a card's heading names the same state.
const heading = () => screen.getByRole('heading', { level: 1, hidden: true });

async function typeLink(text: string): Promise<void> {
  fireEvent.input(field(), { target: { value: text } });
  await settle();
}

async function submit(text = LINK): Promise<void> {
  await typeLink(text);
  fireEvent.submit(field().form!);
  await settle();
}

async function click(name: string | RegExp): Promise<void> {
  fireEvent.click(button(name));
  await settle();
}

async function toDownload(): Promise<void> {
  await submit();
  await click(/تنزيل MP4/);
}

/** The texts of the elements a list of ids such as aria-describedby names, one after the other. */
function texts(ids: string | null | undefined): string {
  return (ids ?? '')
    .split(' ')
    .filter((id) => id !== '')
    .map((id) => document.getElementById(id)?.textContent)
    .join(' ');
}

/** Two clicks dispatched outside act(), so the page has no chance to redraw in between. */
function pressTwiceBeforeRedraw(target: HTMLElement): void {
  target.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  target.dispatchEvent(new MouseEvent('click', { bubbles: true }));
}

function appError(code: string, message: string, details: string | null = null) {
  return { code, message, details };
}

describe('start-up', () => {
  it('asks for consent on a first start and stores the backend folder with the default settings', async () => {
    localStorage.clear();
    await start();

    const notice = screen.getByRole('dialog', { name: 'استخدام مسؤول' });
    expect(within(notice).getByText('لا يجمع TOVRA بياناتك ولا يرفع روابطك إلى خادم.')).toBeTruthy();
    expect(localStorage.getItem('tovra:downloadDir')).toBe(JSON.stringify(STATUS.downloadDir));
    expect(localStorage.getItem('tovra:quality')).toBe('"720"');
    expect(localStorage.getItem('tovra:autoOpen')).toBe('false');

    fireEvent.click(within(notice).getByRole('button', { name: 'أوافق وأتابع' }));
    await settle();
    expect(localStorage.getItem('tovra:consent')).toBe('1');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([['true'], ['"1"']])('shows the notice again when consent was stored as %s', async (stored) => {
    localStorage.setItem('tovra:consent', stored);
    await start();
    expect(screen.getByRole('dialog', { name: 'استخدام مسؤول' })).toBeTruthy();
  });

  it('keeps a stored folder although the backend proposes another', async () => {
    localStorage.setItem('tovra:downloadDir', JSON.stringify('D:\\Videos'));
    await start();
    expect(localStorage.getItem('tovra:downloadDir')).toBe(JSON.stringify('D:\\Videos'));
    await click('الإعدادات');
    expect(screen.getByText('D:\\Videos')).toBeTruthy();
  });

  it('shows both versions the backend reports', async () => {
    await start({ get_app_status: () => ({ ...STATUS, engineVersion: '2025.07.21', appVersion: '1.2.3' }) });
    await click('الإعدادات');
    expect(screen.getByText('yt-dlp 2025.07.21')).toBeTruthy();
    await click('حول التطبيق');
    expect(screen.getByText('TOVRA v1.2.3')).toBeTruthy();
  });

  it('shows a failed status call in place of the engine version and keeps the default app version', async () => {
    await start({
      get_app_status: () => {
        throw appError('engine_missing', 'تعذر تشغيل محرك التحميل.', 'No such file');
      },
    });
    await click('الإعدادات');
    expect(screen.getByText('yt-dlp تعذر تشغيل محرك التحميل.')).toBeTruthy();
    expect(screen.getByText('Downloads')).toBeTruthy();
    await click('حول التطبيق');
    expect(screen.getByText('TOVRA v1.0.0')).toBeTruthy();
  });

  it('subscribes to both progress events and the queue once and lets go when the page is taken down', async () => {
    const { shell, unmount } = await start();
    const events = vi.mocked(shell.bridge.listen).mock.calls.map(([event]) => event);
    expect(events.sort()).toStrictEqual(['download-progress', 'engine-update-progress', 'queue_changed']);
    expect(shell.listenerCount()).toBe(3);
    unmount();
    await waitFor(() => expect(shell.listenerCount()).toBe(0));
  });

  it('still draws the page when there is no bridge at all', async () => {
    render(<App />);
    await settle();
    expect(heading().textContent).toBe(HEADLINE);
    await click('الإعدادات');
    expect(screen.getByText('yt-dlp تعذر إكمال العملية.')).toBeTruthy();
  });
});

describe('link form', () => {
  it('keeps the submit button disabled for blank text and sends the link trimmed', async () => {
    const { shell } = await start({ get_video_info: () => VIDEO });
    const submitButton = () => button(/تحويل إلى MP4/) as HTMLButtonElement;
    expect(submitButton().disabled).toBe(true);
    await typeLink('   ');
    expect(submitButton().disabled).toBe(true);
    await submit(`  ${LINK}\n`);
    expect(shell.callsOf('get_video_info')).toStrictEqual([{ url: LINK, signInBrowser: null }]);
  });

  it('locks the form and the top bar while fetching, and ignores a second submit', async () => {
    const info = deferred<VideoInfo>();
    const { shell } = await start({ get_video_info: () => info.promise });
    await submit();
    fireEvent.submit(field().form!);
    await settle();

    expect(shell.callsOf('get_video_info')).toHaveLength(1);
    expect(heading().textContent).toBe('جلب بيانات الفيديو');
    // The headline takes the focus from the locked form, named by itself.
    expect(document.activeElement!.getAttribute('aria-labelledby')).toBe(heading().id);
    expect(field().disabled).toBe(true);
    expect((button('لصق') as HTMLButtonElement).disabled).toBe(true);
    expect((button(/يتم جلب البيانات…/) as HTMLButtonElement).disabled).toBe(true);
    expect(settingsButton().disabled).toBe(true);
    expect(aboutButton().disabled).toBe(true);
    fireEvent.click(settingsButton());
    await settle();
    expect(screen.queryByRole('heading', { name: 'الإعدادات', level: 1 })).toBeNull();

    info.resolve(VIDEO);
    await settle();
    expect(screen.getByRole('heading', { name: VIDEO.title })).toBeTruthy();
    expect(settingsButton().disabled).toBe(false);
  });

  it('shows a failed lookup on the error card and retries with the link kept', async () => {
    await start({
      get_video_info: () => {
        throw appError('restricted', 'الفيديو خاص أو مقيّد ولا يمكن تنزيله.', 'ERROR: Private video');
      },
    });
    await submit();

    const card = screen.getByRole('alert');
    expect(within(card).getByRole('heading', { name: 'الفيديو خاص أو مقيّد ولا يمكن تنزيله.' })).toBeTruthy();
    expect(within(card).getByText('تحقق من الرابط والاتصال ثم حاول مجددًا.')).toBeTruthy();
    expect(within(card).getByText('التفاصيل التقنية')).toBeTruthy();
    expect(within(card).getByText('ERROR: Private video')).toBeTruthy();
    expect(heading().textContent).toBe(HEADLINE);

    await click('المحاولة مجددًا');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(field().value).toBe(LINK);
  });

  it('offers the engine update on an outdated engine and opens the settings for it', async () => {
    const message = 'محرك التحميل يحتاج إلى تحديث. حدّث المحرك من الإعدادات ثم حاول مجددًا.';
    await start({
      get_video_info: () => {
        throw appError('engine_outdated', message, 'ERROR: n challenge solving failed');
      },
    });
    await submit();
    const card = screen.getByRole('alert');
    expect(within(card).getByRole('heading', { name: message })).toBeTruthy();
    expect(within(card).queryByText('تحقق من الرابط والاتصال ثم حاول مجددًا.')).toBeNull();

    await click('تحديث المحرك');
    expect(screen.getByRole('heading', { name: 'الإعدادات', level: 1 })).toBeTruthy();
    expect(button('تحديث محرك التحميل')).toBeTruthy();
  });

  it('offers the engine update only when the engine is outdated', async () => {
    await start({
      get_video_info: () => {
        throw appError('metadata', 'تعذر قراءة بيانات الفيديو.', 'ERROR: boom');
      },
    });
    await submit();
    expect(screen.getByRole('alert')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'تحديث المحرك' })).toBeNull();
  });

  it('leaves out the details section when the error has none', async () => {
    await start({
      get_video_info: () => {
        throw appError('invalid_url', 'تعذر العثور على معرّف فيديو صالح في الرابط.', '');
      },
    });
    await submit();
    expect(screen.getByRole('alert')).toBeTruthy();
    expect(screen.queryByText('التفاصيل التقنية')).toBeNull();
  });

  it('copies the technical details', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await start({
      get_video_info: () => {
        throw 'missing field `url`';
      },
    });
    await submit();
    expect(screen.getByRole('heading', { name: 'تعذر إكمال العملية.' })).toBeTruthy();
    const toggle = button('التفاصيل التقنية');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('button', { name: 'نسخ التفاصيل' })).toBeNull();
    await click('التفاصيل التقنية');
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    await click('نسخ التفاصيل');
    expect(writeText).toHaveBeenCalledWith('missing field `url`');
  });

  it('pastes the clipboard text trimmed, and says so in place when the clipboard cannot be read', async () => {
    const readText = vi.fn().mockResolvedValueOnce(`  ${LINK} `).mockRejectedValueOnce(new Error('denied'));
    vi.stubGlobal('navigator', { ...navigator, clipboard: { readText } });
    await start();

    await click('لصق');
    expect(field().value).toBe(LINK);

    await click('لصق');
    expect(screen.getByText('تعذر الوصول إلى الحافظة. الصق الرابط يدويًا.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(field().value).toBe(LINK);
  });
});

describe('preview card', () => {
  it.each([
    [
      'a full record',
      VIDEO,
      { thumbnail: true, channel: 'قناة تجريبية', warning: false, duration: '2:05', size: '4.8 MB', heard: ['دقيقتان و5 ثوانٍ', '4.8 ميغابايت'] },
    ],
    [
      'no thumbnail, channel, duration or size, and yt-dlp\'s estimate of its own pick',
      { ...VIDEO, thumbnail: null, channel: null, duration: null, choices: [{ quality: 720, audioOnly: false, estimatedBytes: null }] },
      {
        thumbnail: false,
        channel: 'قناة غير معروفة',
        warning: false,
        duration: 'مدة غير معروفة',
        size: 'الحجم غير معروف',
        heard: ['مدة غير معروفة', 'الحجم غير معروف'],
      },
    ],
    [
      'an empty channel and a two-hour video',
      { ...VIDEO, channel: '', duration: 7200 },
      { thumbnail: true, channel: 'قناة غير معروفة', warning: true, duration: '2:00:00', size: '4.8 MB', heard: ['ساعتان', '4.8 ميغابايت'] },
    ],
    [
      'a video just under two hours',
      { ...VIDEO, duration: 7199 },
      {
        thumbnail: true,
        channel: 'قناة تجريبية',
        warning: false,
        duration: '1:59:59',
        size: '4.8 MB',
        heard: ['ساعة و59 دقيقة و59 ثانية', '4.8 ميغابايت'],
      },
    ],
  ])('shows %s', async (_name, video, shown) => {
    await start({ get_video_info: () => video });
    await submit();

    expect(heading().textContent).toBe(HEADLINE);
    expect(heading().classList.contains('single-line-headline')).toBe(true);
    expect(screen.queryByAltText('الصورة المصغرة للفيديو') !== null).toBe(shown.thumbnail);
    expect(screen.getByText(shown.channel)).toBeTruthy();
    expect(screen.queryByText('هذا الفيديو طويل وقد يحتاج وقتًا ومساحة تخزين أكبر.') !== null).toBe(shown.warning);
    expect(pills()).toStrictEqual([shown.duration, shown.size, '720p']);
    expect(heardPills()).toStrictEqual([...shown.heard, '720 بكسل']);
    expect(screen.queryByLabelText('رابط الفيديو')).toBeNull();
  });

  it('goes back to the form with the link kept on "تغيير الرابط"', async () => {
    await start({ get_video_info: () => VIDEO });
    await submit();
    await click('تغيير الرابط');
    expect(field().value).toBe(LINK);
    expect(screen.getByText('الصق رابط الفيديو، وسيتم تنزيله وتحويله على جهازك مباشرة دون رفعه إلى أي خادم.')).toBeTruthy();
  });
});

describe('download', () => {
  it('builds the request from the preview and the stored settings', async () => {
    localStorage.setItem('tovra:quality', '480');
    localStorage.setItem('tovra:downloadDir', JSON.stringify('/data/videos'));
    const { shell } = await start({ get_video_info: () => ({ ...VIDEO, filesizeApprox: null }), download_video: () => ({ filePath: FILE }) });
    await submit();
    expect(pills()[2]).toBe('480p');
    await click(/تنزيل MP4/);

    expect(shell.callsOf('download_video')).toStrictEqual([
      {
        request: {
          url: VIDEO.webpageUrl,
          title: VIDEO.title,
          videoId: VIDEO.id,
          quality: 480,
          audioOnly: false,
          formatIds: ['135', '140'],
          outputDir: '/data/videos',
          estimatedBytes: null,
          signInBrowser: null,
          embedMetadata: true,
          subtitles: [],
        },
      },
    ]);
  });

  it('ignores a second press of the download button', async () => {
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => new Promise(() => undefined) });
    await submit();
    pressTwiceBeforeRedraw(button(/تنزيل MP4/));
    await settle();
    expect(shell.callsOf('download_video')).toHaveLength(1);
    expect((shell.callsOf('download_video')[0]!.request as { estimatedBytes: unknown }).estimatedBytes).toBe(5000000);
  });

  it('shows the preparing card first, then the real progress, with the top bar locked', async () => {
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => new Promise(() => undefined) });
    await toDownload();

    expect(heading().textContent).toBe('يتم تجهيز الفيديو');
    expect(screen.getByRole('heading', { name: 'يتم تجهيز الفيديو للتحميل' })).toBeTruthy();
    const preparing = screen.getByRole('progressbar', { name: 'يتم تجهيز التحميل' });
    expect(preparing.getAttribute('aria-valuenow')).toBe('1');
    expect(screen.getByText('1%')).toBeTruthy();
    expect(settingsButton().disabled).toBe(true);
    expect(aboutButton().disabled).toBe(true);

    act(() => shell.emit('download-progress', { stage: 'downloading_audio', percent: 12.5, downloaded: '1.0MiB', total: '8.0MiB', speed: '2.1MiB/s', eta: '00:03', message: null }));
    await settle();
    expect(screen.queryByRole('heading', { name: 'يتم تجهيز الفيديو للتحميل' })).toBeNull();
    expect(heading().textContent).toBe('يتم تحميل الصوت');
    expect(screen.getByText('تتم المعالجة محليًا')).toBeTruthy();
    expect(stats()).toStrictEqual([
      ['تم تنزيله', '1.0MiB', '1.0 ميغابايت'],
      ['الحجم', '8.0MiB', '8.0 ميغابايت'],
      ['السرعة', '2.1MiB/s', '2.1 ميغابايت في الثانية'],
      ['المتبقي', '00:03', '3 ثوانٍ'],
    ]);
    expect(settingsButton().disabled).toBe(true);
  });

  it('shows one overall figure that only rises, through both streams, the merge and odd events', async () => {
    const download = deferred<{ filePath: string }>();
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => download.promise });
    await toDownload();
    const bar = () => document.querySelector('.progress-track')!;
    const seen: Array<[string | null, string, string]> = [];
    for (const [stage, percent] of [
      ['downloading_video', 45.6],
      ['downloading_video', 30], // a stream restarting after a retry
      ['downloading_video', 100],
      ['downloading_audio', 0],
      ['downloading_audio', 120],
      ['sleeping', 3],
      ['merging', null],
      ['merging', 100],
      ['downloading_audio', 10], // late, after the merge began
    ] as const) {
      act(() => shell.emit('download-progress', { stage, percent, downloaded: null, total: null, speed: null, eta: null, message: null }));
      await settle();
      seen.push([bar().getAttribute('aria-valuenow'), document.querySelector('.progress-percent')!.textContent!, (bar().firstElementChild as HTMLElement).style.width]);
    }
    expect(seen).toStrictEqual([
      ['42', '42%', '41.92%'],
      ['42', '42%', '41.92%'],
      ['80', '80%', '80%'],
      ['80', '80%', '80%'],
      ['95', '95%', '95%'],
      ['95', '95%', '95%'],
      ['95', '95%', '95%'],
      ['99', '99%', '99%'],
      ['99', '99%', '99%'],
    ]);
    download.resolve({ filePath: FILE });
    await settle();
    expect(heading().textContent).toBe('تم تجهيز الفيديو بنجاح');
  });

  it('shows dashes for empty figures and an empty label for an unknown stage', async () => {
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => new Promise(() => undefined) });
    await toDownload();
    act(() => shell.emit('download-progress', { stage: 'sleeping', percent: 3, downloaded: '', total: null, speed: '', eta: null, message: '' }));
    await settle();
    expect(heading().textContent).toBe('');
    expect(stats().map(([, shown, heard]) => [shown, heard])).toStrictEqual(Array(4).fill(['—', 'غير معروف']));
    expect(screen.getByText('تتم المعالجة محليًا')).toBeTruthy();
  });

  it('returns to the form with the link kept and no error when the download is cancelled', async () => {
    const download = deferred();
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => download.promise });
    await toDownload();
    await click('إلغاء العملية');
    expect(shell.callsOf('cancel_download')).toStrictEqual([{}]);
    expect(screen.getByRole('button', { name: 'إلغاء العملية' })).toBeTruthy();

    // Said from an element that is no text field, focused in the redraw that removes the card.
    const removal = focusAtRemoval('.progress-card, .preparing-card');
    download.reject(CANCELLED);
    await redrawnBeforePaint();
    const note = removal.stop();
    await settle();
    expect(note).toBe(document.activeElement);
    expect(note?.tagName).toBe('ARTICLE');
    expect(texts(note?.getAttribute('aria-labelledby'))).toBe('تم إلغاء التنزيل.');
    expect(texts(field().getAttribute('aria-describedby'))).toBe('تم إلغاء التنزيل.');
    expect(field().value).toBe(LINK);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(heading().textContent).toBe(HEADLINE);
  });

  it('shows a failed cancel on the error card, and success if the download still finishes', async () => {
    const download = deferred<{ filePath: string }>();
    await start({
      get_video_info: () => VIDEO,
      download_video: () => download.promise,
      cancel_download: () => {
        throw appError('cancel_failed', 'تعذر إلغاء العملية.');
      },
    });
    await toDownload();
    await click('إلغاء العملية');
    expect(within(screen.getByRole('alert')).getByRole('heading', { name: 'تعذر إلغاء العملية.' })).toBeTruthy();

    download.resolve({ filePath: FILE });
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('عنوان الفيديو [abc123def45].mp4')).toBeTruthy();
  });

  it('shows a failed download on the error card', async () => {
    await start({
      get_video_info: () => VIDEO,
      download_video: () => {
        throw appError('no_space', 'لا توجد مساحة كافية في مجلد الحفظ المحدد.', 'المتاح: 10 بايت، المطلوب تقديريًا: 20 بايت');
      },
    });
    await toDownload();
    expect(within(screen.getByRole('alert')).getByRole('heading', { name: 'لا توجد مساحة كافية في مجلد الحفظ المحدد.' })).toBeTruthy();
    expect(screen.getByText('المتاح: 10 بايت، المطلوب تقديريًا: 20 بايت')).toBeTruthy();
  });

  it('offers the finished file and its folder, and starts over with an empty field', async () => {
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => ({ filePath: FILE }) });
    await toDownload();

    expect(heading().textContent).toBe('تم تجهيز الفيديو بنجاح');
    const name = screen.getByText('عنوان الفيديو [abc123def45].mp4');
    expect(name.getAttribute('title')).toBe(FILE);
    expect(shell.callsOf('open_folder')).toHaveLength(0);

    await click('فتح الملف');
    await click('فتح مجلد التنزيلات');
    expect(shell.callsOf('open_file')).toStrictEqual([{ path: FILE }]);
    expect(shell.callsOf('open_folder')).toStrictEqual([{ path: FILE }]);

    await click('تحويل فيديو آخر');
    expect(field().value).toBe('');
  });

  it('leaves the success card alone when opening the file fails', async () => {
    await start({
      get_video_info: () => VIDEO,
      download_video: () => ({ filePath: FILE }),
      open_file: () => {
        throw appError('file_missing', 'الملف غير موجود.');
      },
    });
    await toDownload();
    await click('فتح الملف');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'فتح الملف' })).toBeTruthy();
  });

  it.each([
    ['opens the folder by itself', () => null, false],
    [
      'replaces success with the error card when that opening fails',
      () => {
        throw appError('open_failed', 'تعذر فتح مجلد الملف.', 'spawn failed');
      },
      true,
    ],
  ])('with auto-open on, %s', async (_name, openFolder, fails) => {
    localStorage.setItem('tovra:autoOpen', 'true');
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => ({ filePath: FILE }), open_folder: openFolder });
    await toDownload();
    expect(shell.callsOf('open_folder')).toStrictEqual([{ path: FILE }]);
    if (fails) {
      expect(within(screen.getByRole('alert')).getByRole('heading', { name: 'تعذر فتح مجلد الملف.' })).toBeTruthy();
      expect(screen.queryByText('فتح الملف')).toBeNull();
    } else {
      expect(screen.queryByRole('alert')).toBeNull();
      expect(heading().textContent).toBe('تم تجهيز الفيديو بنجاح');
    }
  });

  it('climbs the simulated preparing percentage to where the download takes over, and starts again from 1 on the next download', async () => {
    vi.useFakeTimers();
    const downloads: Array<Deferred<unknown>> = [];
    const { shell } = await start({
      get_video_info: () => VIDEO,
      download_video: () => {
        const next = deferred();
        downloads.push(next);
        return next.promise;
      },
    });
    await toDownload();
    const shown = () => screen.getByRole('progressbar', { name: 'يتم تجهيز التحميل' }).getAttribute('aria-valuenow');
    expect(shown()).toBe('1');

    let ticks = 0;
    for (const [after, percent] of [
      [1, 2],
      [8, 9],
      [9, 10],
      [60, 10],
    ] as const) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync((after - ticks) * 600);
      });
      ticks = after;
      expect(shown()).toBe(String(percent));
    }
    expect(screen.getByText('10%')).toBeTruthy();

    // The real download starts at the same 10 and goes up from there.
    act(() => shell.emit('download-progress', { stage: 'downloading_video', percent: 0 }));
    await settle();
    expect(document.querySelector('.progress-track')!.getAttribute('aria-valuenow')).toBe('10');

    downloads[0]!.reject(CANCELLED);
    await settle();
    await click(/تحويل إلى MP4/);
    await click(/تنزيل MP4/);
    expect(shown()).toBe('1');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(600);
    });
    expect(shown()).toBe('2');
  });
});

describe('settings and about views', () => {
  it('switches views from the top bar and back', async () => {
    await start();
    await click('الإعدادات');
    expect(heading().textContent).toBe('الإعدادات');
    await click('الإعدادات');
    expect(heading().textContent).toBe(HEADLINE);

    await click('حول التطبيق');
    expect(screen.getByAltText('شعار توفرا')).toBeTruthy();
    // On screen, but decoration to a screen reader, in the about view as in the headline.
    for (const slogan of screen.getAllByText(/Paste\. Convert\. Download\./)) {
      expect(slogan.closest('[aria-hidden="true"]')).toBeTruthy();
    }
    expect(screen.getByText('Paste. Convert. Download.', { selector: 'strong' })).toBeTruthy();
    await click('الإعدادات');
    expect(heading().textContent).toBe('الإعدادات');
    await click('العودة للرئيسية');
    expect(heading().textContent).toBe(HEADLINE);
  });

  it.each([
    ['a chosen folder becomes the setting', () => '/media/usb/video', '/media/usb/video', false],
    ['a closed picker changes nothing', () => null, STATUS.downloadDir, false],
    [
      'a failing picker waits as the error card in the main view',
      () => {
        throw appError('folder_picker', 'تعذر اختيار مجلد الحفظ.', 'portal error');
      },
      STATUS.downloadDir,
      true,
    ],
  ])('folder picker: %s', async (_name, picker, folder, fails) => {
    const { shell } = await start({ choose_download_dir: picker });
    await click('الإعدادات');
    const before = screen.getByText('تغيير').closest('button')!;
    fireEvent.click(before);
    await settle();

    expect(shell.callsOf('choose_download_dir')).toStrictEqual([{ current: STATUS.downloadDir }]);
    expect(document.querySelector('.path-text')!.textContent).toBe(folder);
    // The focus is back on the folder's button once the picker has closed, however it closed;
    // a new button for a new folder, which a screen reader reads afresh.
    const after = screen.getByText('تغيير').closest('button')!;
    expect(document.activeElement).toBe(after);
    expect(after === before).toBe(folder === STATUS.downloadDir);
    expect(localStorage.getItem('tovra:downloadDir')).toBe(JSON.stringify(folder));
    expect(screen.queryByRole('alert')).toBeNull();
    await click('العودة للرئيسية');
    expect(screen.queryByRole('alert') !== null).toBe(fails);
  });

  it('puts the focus back on the folder button only once the window is active again after the picker', async () => {
    const inactive = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    try {
      await start({ choose_download_dir: () => '/media/usb/video' });
      await click('الإعدادات');
      fireEvent.click(screen.getByText('تغيير').closest('button')!);
      await settle();
      const button = screen.getByText('تغيير').closest('button')!;
      expect(document.activeElement).not.toBe(button);
      inactive.mockReturnValue(true);
      act(() => {
        window.dispatchEvent(new FocusEvent('focus'));
      });
      expect(document.activeElement).toBe(button);
    } finally {
      inactive.mockRestore();
    }
  });

  it('shows "Downloads" for an empty folder but sends the empty text', async () => {
    const { shell } = await start({ get_app_status: () => ({ ...STATUS, downloadDir: '' }), choose_download_dir: () => null });
    await click('الإعدادات');
    fireEvent.click(screen.getByText('Downloads').closest('button')!);
    await settle();
    expect(shell.callsOf('choose_download_dir')).toStrictEqual([{ current: '' }]);
  });

  it('stores quality and auto-open at once and uses the quality for the next download', async () => {
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => new Promise(() => undefined) });
    await click('الإعدادات');
    const quality = within(screen.getByRole('group', { name: 'الجودة الافتراضية' }));
    expect((quality.getByRole('radio', { checked: true }) as HTMLInputElement).value).toBe('720');
    fireEvent.click(quality.getByRole('radio', { name: '360 بكسل، 1 من 5' }));
    await settle();
    expect(localStorage.getItem('tovra:quality')).toBe('"360"');

    const autoOpen = screen.getByRole('checkbox', { name: /فتح المجلد تلقائيًا/ }) as HTMLInputElement;
    expect(autoOpen.checked).toBe(false);
    fireEvent.click(autoOpen);
    await settle();
    expect(localStorage.getItem('tovra:autoOpen')).toBe('true');

    await click('العودة للرئيسية');
    await toDownload();
    expect((shell.callsOf('download_video')[0]!.request as { quality: unknown }).quality).toBe(360);
  });

  it('starts one engine update however often the button is pressed, and shows the new version', async () => {
    // The button alone: the automatic update would be one more call.
    localStorage.setItem('tovra:autoUpdate', 'false');
    const update = deferred<string>();
    const { shell } = await start({ update_engine: () => update.promise });
    await click('الإعدادات');
    pressTwiceBeforeRedraw(button('تحديث محرك التحميل'));
    await settle();
    fireEvent.click(button('يتم التحديث…'));
    await settle();

    expect(shell.callsOf('update_engine')).toHaveLength(1);
    expect((button('يتم التحديث…') as HTMLButtonElement).disabled).toBe(true);

    update.resolve('2025.08.01');
    await settle();
    expect(screen.getByText('yt-dlp 2025.08.01')).toBeTruthy();
    expect(screen.getByText('تم تحديث محرك التحميل بنجاح.')).toBeTruthy();
    // Heard with the button that takes the focus back: its words and the result as its name,
    // then the version it left as its description.
    const updated = button('تحديث محرك التحميل تم تحديث محرك التحميل بنجاح.') as HTMLButtonElement;
    expect(updated.disabled).toBe(false);
    expect(updated.textContent).toBe('تحديث محرك التحميل');
    expect(texts(updated.getAttribute('aria-describedby'))).toBe('yt-dlp 2025.08.01');
  });

  it('shows a failed update in the engine card only, and clears it when the next update starts', async () => {
    localStorage.setItem('tovra:autoUpdate', 'false');
    const attempts: Array<Deferred<string>> = [];
    await start({
      update_engine: () => {
        const next = deferred<string>();
        attempts.push(next);
        return next.promise;
      },
    });
    await click('الإعدادات');
    await click('تحديث محرك التحميل');
    attempts[0]!.reject(appError('busy', 'انتظر اكتمال التنزيل قبل تحديث المحرك.'));
    await settle();

    expect(screen.getByText('انتظر اكتمال التنزيل قبل تحديث المحرك.')).toBeTruthy();
    expect(screen.getByText(`yt-dlp ${STATUS.engineVersion}`)).toBeTruthy();
    await click('العودة للرئيسية');
    expect(screen.queryByRole('alert')).toBeNull();

    await click('الإعدادات');
    expect(screen.getByText('انتظر اكتمال التنزيل قبل تحديث المحرك.')).toBeTruthy();
    await click('تحديث محرك التحميل انتظر اكتمال التنزيل قبل تحديث المحرك.');
    expect(screen.queryByText('انتظر اكتمال التنزيل قبل تحديث المحرك.')).toBeNull();
  });

  it('cancels a running update from its card and gives focus back to the update button', async () => {
    const update = deferred<string>();
    const { shell } = await start({
      update_engine: () => update.promise,
      cancel_engine_update: () => {
        update.reject(CANCELLED);
        return null;
      },
    });
    await click('الإعدادات');
    expect(screen.queryByRole('button', { name: 'إلغاء التحديث' })).toBeNull();
    await click('تحديث محرك التحميل');
    expect(document.activeElement).toBe(button('إلغاء التحديث'));

    await click('إلغاء التحديث');
    expect(shell.callsOf('cancel_engine_update')).toStrictEqual([{}]);
    expect(screen.getByText(CANCELLED.message)).toBeTruthy();
    expect(screen.getByText(`yt-dlp ${STATUS.engineVersion}`)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'إلغاء التحديث' })).toBeNull();
    expect(document.activeElement).toBe(button(`تحديث محرك التحميل ${CANCELLED.message}`));
  });

  it('gives focus back to the update button when an update ends by itself', async () => {
    const outcomes: Array<(update: Deferred<string>) => void> = [
      (update) => update.resolve('2025.08.01'),
      (update) => update.reject(appError('update_failed', 'تعذر تحديث محرك التحميل.')),
    ];
    for (const end of outcomes) {
      const update = deferred<string>();
      const { shell } = await start({ update_engine: () => update.promise });
      await click('الإعدادات');
      await click('تحديث محرك التحميل');
      // The result is said only if the new button, named with it, has the focus by the time the
      // cancel button is removed.
      const removal = focusAtRemoval('.engine-cancel-button');
      end(update);
      await redrawnBeforePaint();
      const focusedAtRemoval = removal.stop();
      await settle();
      expect(focusedAtRemoval?.getAttribute('aria-label')).toMatch(
        /^تحديث محرك التحميل (تم تحديث محرك التحميل بنجاح|تعذر تحديث محرك التحميل)\.$/,
      );
      expect(document.activeElement).toBe(button(/^تحديث محرك التحميل /));
      expect(screen.queryByRole('button', { name: 'إلغاء التحديث' })).toBeNull();
      expect(shell.callsOf('cancel_engine_update')).toHaveLength(0);
      cleanup();
    }
  });

  it('opens the profile through the backend and names the developer consistently', async () => {
    const { shell } = await start();
    // Named in Arabic first, then by its handle; no address for a tooltip, which the screen reader would read.
    expect(button('فتح حساب المطور على منصة X @tovra_app').hasAttribute('title')).toBe(false);
    await click('فتح حساب المطور على منصة X @tovra_app');
    expect(shell.callsOf('open_x_profile')).toStrictEqual([{}]);
    expect(screen.getByAltText('TOVRA | توفرا — تطوير فريق TOVRA')).toBeTruthy();
    await click('حول التطبيق');
    expect(screen.getAllByText('تطوير فريق TOVRA')).toHaveLength(2);
  });
});

describe('focus on every change of state', () => {
  const focused = () => document.activeElement;
  /** A card takes the focus itself, named by its heading. */
  const focusedCard = () => {
    const names = focused()?.getAttribute('aria-labelledby');
    return names ? names.split(' ').map((id) => document.getElementById(id)?.textContent).join(' ') : null;
  };

  it('follows the flow from the link to the file and back', async () => {
    const download = deferred<{ filePath: string }>();
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => download.promise });
    // The first screen moves nothing: no state has changed yet.
    expect(document.activeElement).toBe(document.body);

    await submit();
    expect(focused()!.tagName).toBe('ARTICLE');
    expect(focusedCard()).toBe(VIDEO.title);

    await click(/تنزيل MP4/);
    // Named by its line as well, in the words that are heard.
    expect(focused()).toBe(
      screen.getByRole('article', { name: 'يتم تجهيز الفيديو للتحميل نتحقق من المسارات ونختار أفضل جودة متاحة حتى 720 بكسل.' }),
    );
    act(() => shell.emit('download-progress', { stage: 'downloading_video', percent: 5 }));
    await settle();
    expect(focusedCard()).toBe('يتم تحميل الفيديو');
    // A new stage is a new card, which takes the focus; more figures of the same stage move nothing.
    const videoCard = focused();
    act(() => shell.emit('download-progress', { stage: 'downloading_video', percent: 9 }));
    await settle();
    expect(focused()).toBe(videoCard);
    act(() => shell.emit('download-progress', { stage: 'downloading_audio', percent: 5 }));
    await settle();
    expect(focused()).not.toBe(videoCard);
    expect(focusedCard()).toBe('يتم تحميل الصوت');

    download.resolve({ filePath: FILE });
    await settle();
    expect(focusedCard()).toBe('تم تجهيز الفيديو بنجاح');
    // One heading says it: the headline steps out of the tree meanwhile.
    expect(screen.getAllByRole('heading', { name: 'تم تجهيز الفيديو بنجاح' })).toHaveLength(1);

    await click('تحويل فيديو آخر');
    expect(focused()).toBe(field());
    await submit();
    await click('تغيير الرابط');
    expect(focused()).toBe(field());
  });

  it.each([
    ['a failed lookup', 'المحاولة مجددًا'],
    ['a cancel', null],
  ])('after %s, lands on the error heading or the field, then the field again', async (_name, retry) => {
    const download = deferred();
    await start({
      get_video_info: retry ? () => { throw appError('private', 'الفيديو خاص أو مقيّد ولا يمكن تنزيله.'); } : () => VIDEO,
      download_video: () => download.promise,
    });
    if (retry) {
      await submit();
      // Named by the message, then the hint.
      expect(focusedCard()).toBe('الفيديو خاص أو مقيّد ولا يمكن تنزيله. تحقق من الرابط والاتصال ثم حاول مجددًا.');
      // The card itself is in the Tab order, so that the message can be heard again.
      expect(focused()!.getAttribute('tabindex')).toBe('0');
      await click(retry);
      expect(screen.queryByText('تم إلغاء التنزيل.')).toBeNull();
    } else {
      await toDownload();
      await click('إلغاء العملية');
      download.reject(CANCELLED);
      await settle();
      // Said by the note, which has the focus, then with the field, which Tab reaches next; gone
      // with the next edit.
      expect(focusedCard()).toBe('تم إلغاء التنزيل.');
      const after = [...document.querySelectorAll('input, button')].find(
        (control) => focused()!.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING,
      );
      expect(after).toBe(field());
      const note = screen.getByText('تم إلغاء التنزيل.');
      expect(field().getAttribute('aria-describedby')).toContain(note.id);
      field().focus();
      fireEvent.input(field(), { target: { value: 'https://youtu.be/abc123DEF45' } });
      await settle();
      expect(screen.queryByText('تم إلغاء التنزيل.')).toBeNull();
    }
    expect(focused()).toBe(field());
  });

  it('opens each view on itself, named by its heading, returns to the button that opened it, and closes it with Escape', async () => {
    await start();
    // The view itself, which the screen reader says by its heading, then the intro.
    await click('الإعدادات');
    expect(focused()!.tagName).toBe('ARTICLE');
    expect(focusedCard()).toBe('الإعدادات');
    expect(screen.getByRole('heading', { level: 1 }).id).toBe(focused()!.getAttribute('aria-labelledby'));
    expect(document.getElementById(focused()!.getAttribute('aria-describedby')!)!.textContent).toBe(
      'خصّص طريقة حفظ الفيديوهات على جهازك.',
    );
    await click('العودة للرئيسية');
    expect(focused()).toBe(settingsButton());

    await click('حول التطبيق');
    expect(focusedCard()).toBe('TOVRA | توفرا');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(heading().textContent).toBe(HEADLINE);
    expect(focused()).toBe(aboutButton());
  });

  it('closes a view with an Escape pressed as soon as the view has the focus', async () => {
    await start();
    for (const [opener, title] of [
      [settingsButton, 'الإعدادات'],
      [aboutButton, 'TOVRA | توفرا'],
    ] as const) {
      // Outside act(): the view is drawn and focused, and the key comes before anything painted.
      opener().dispatchEvent(new MouseEvent('click', { bubbles: true }));
      await redrawnBeforePaint();
      expect(focusedCard()).toBe(title);
      focused()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await settle();
      expect(heading().textContent).toBe(HEADLINE);
      expect(focused()).toBe(opener());
    }
  });

  it('never cancels a download with Escape', async () => {
    const { shell } = await start({ get_video_info: () => VIDEO, download_video: () => new Promise(() => undefined) });
    await toDownload();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(shell.callsOf('cancel_download')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'إلغاء العملية' })).toBeTruthy();
  });

  it('takes the outdated-engine card straight to the update button', async () => {
    await start({
      get_video_info: () => {
        throw appError('engine_outdated', 'محرك التحميل يحتاج إلى تحديث. حدّث المحرك من الإعدادات ثم حاول مجددًا.');
      },
    });
    await submit();
    await click('تحديث المحرك');
    expect(focused()).toBe(button('تحديث محرك التحميل'));
  });

  it('moves to the link field when the notice is accepted', async () => {
    localStorage.clear();
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'أوافق وأتابع' }));
    await settle();
    expect(focused()).toBe(field());
  });
});

describe('link field', () => {
  it('is a text field that the backend judges, with the URL keyboard', async () => {
    const { shell } = await start({
      get_video_info: () => {
        throw appError('invalid_url', 'الرابط غير صحيح. استخدم رابط YouTube كاملًا.', 'invalid URL');
      },
    });
    expect(field().type).toBe('text');
    expect(field().getAttribute('inputmode')).toBe('url');
    await submit('youtu.be/abc123DEF45');
    expect(shell.callsOf('get_video_info')).toStrictEqual([{ url: 'youtu.be/abc123DEF45', signInBrowser: null }]);
    expect(within(screen.getByRole('alert')).getByRole('heading', { name: 'الرابط غير صحيح. استخدم رابط YouTube كاملًا.' })).toBeTruthy();
  });

  it('says so in one line when "لصق" finds the clipboard empty, and keeps the text typed', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { readText: vi.fn().mockResolvedValue('  \n') } });
    await start();
    await typeLink('https://youtu.be/');
    await click('لصق');
    expect(screen.getByRole('status').textContent).toBe('الحافظة فارغة. انسخ رابط الفيديو أولًا.');
    expect(field().value).toBe('https://youtu.be/');
    expect(field().getAttribute('aria-describedby')).toBe(screen.getByRole('status').id);
  });
});
