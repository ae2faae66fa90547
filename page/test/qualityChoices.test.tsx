import { act, fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/App';
import type { VideoChoice, VideoInfo } from '../src/types';
import { installShell, settle, startEachTestWithConsent } from './fakeBridge';

const LINK = 'https://www.youtube.com/watch?v=abc123def45';
const CHOICES: VideoChoice[] = [
  { quality: 360, audioOnly: false, estimatedBytes: 3 * 1048576 },
  { quality: 480, audioOnly: false, estimatedBytes: 5 * 1048576, formatIds: ['135', '140'] },
  { quality: 720, audioOnly: false, estimatedBytes: 12 * 1048576 },
  { quality: 1080, audioOnly: false, estimatedBytes: null },
  { quality: null, audioOnly: true, estimatedBytes: 1572864, formatIds: ['251'] },
];
const VIDEO: VideoInfo = {
  id: 'abc123def45',
  title: 'عنوان الفيديو',
  channel: 'قناة تجريبية',
  duration: 125,
  thumbnail: null,
  filesizeApprox: 400 * 1048576,
  webpageUrl: LINK,
  choices: CHOICES,
};
const AUDIO_FILE = '/home/user/Downloads/عنوان الفيديو [abc123def45].m4a';

startEachTestWithConsent();

async function preview(video: VideoInfo = VIDEO, handlers: Parameters<typeof installShell>[0] = {}) {
  const shell = installShell({ get_video_info: () => video, download_video: () => new Promise(() => undefined), ...handlers });
  render(<App />);
  await settle();
  fireEvent.input(screen.getByLabelText('رابط الفيديو'), { target: { value: LINK } });
  await settle();
  fireEvent.submit(screen.getByLabelText('رابط الفيديو').closest('form')!);
  await settle();
  return shell;
}

const group = () => screen.getByRole('group', { name: 'الجودة' });
const radios = () => within(group()).getAllByRole('radio') as HTMLInputElement[];
const checked = () => radios().find((radio) => radio.checked)!;
/** What each pill shows, drawn by the style sheet from its data-shown. */
const pills = () => [...document.querySelectorAll<HTMLElement>('.meta-row p .shown')].map((pill) => pill.dataset.shown);
const downloadButton = () => screen.getByRole('button', { name: /^تنزيل/ });
const request = (shell: ReturnType<typeof installShell>) => shell.callsOf('download_video').at(-1)!.request as Record<string, unknown>;
const heading = () => screen.getByRole('heading', { level: 1, hidden: true });

async function press(key: string): Promise<void> {
  fireEvent.keyDown(document.activeElement!, { key });
  await settle();
}

describe('the choices on the preview', () => {
  it('offers each choice the video has, named with its size, and the remembered one chosen', async () => {
    await preview();
    expect(radios().map((radio) => radio.labels![0]!.textContent)).toStrictEqual([
      '360p3.0 MB',
      '480p5.0 MB',
      '720p12 MB',
      '1080pالحجم غير معروف',
      'صوت فقط1.5 MB',
    ]);
    // Figures run left to right; the Arabic words of an unknown size run with the page.
    const directions = radios().map((radio) => radio.labels![0]!.querySelector('.quality-size')!.getAttribute('dir'));
    expect(directions).toStrictEqual(['ltr', 'ltr', 'ltr', null, 'ltr']);
    expect(radios().map((radio) => radio.getAttribute('aria-label'))).toStrictEqual([
      '360 بكسل، 3.0 ميغابايت، 1 من 5',
      '480 بكسل، 5.0 ميغابايت، 2 من 5',
      '720 بكسل، 12 ميغابايت، 3 من 5',
      '1080 بكسل، الحجم غير معروف، 4 من 5',
      'صوت فقط، 1.5 ميغابايت، 5 من 5',
    ]);
    expect(checked().value).toBe('720');
    expect(pills()).toStrictEqual(['2:05', '12 MB', '720p']);
    expect(downloadButton().textContent).toBe('تنزيل MP4 ↓');
  });

  it('shows only what the video offers, and falls back to its largest picture without forgetting the remembered one', async () => {
    localStorage.setItem('tovra:quality', '"1080"');
    const shell = await preview({ ...VIDEO, choices: [CHOICES[0]!, CHOICES[1]!, CHOICES[4]!] });
    expect(radios().map((radio) => radio.value)).toStrictEqual(['360', '480', 'audio']);
    expect(checked().value).toBe('480');
    expect(pills()).toStrictEqual(['2:05', '5.0 MB', '480p']);
    expect(localStorage.getItem('tovra:quality')).toBe('"1080"');
    fireEvent.click(downloadButton());
    await settle();
    expect(request(shell)).toMatchObject({ quality: 480, audioOnly: false, estimatedBytes: 5 * 1048576, formatIds: ['135', '140'] });
  });

  // The overall estimate is of yt-dlp's own pick (400 MB here), not of this choice.
  it('says the size of a picture of unknown size is unknown, and sends none', async () => {
    localStorage.setItem('tovra:quality', '"1080"');
    const shell = await preview();
    expect(pills()).toStrictEqual(['2:05', 'الحجم غير معروف', '1080p']);
    fireEvent.click(downloadButton());
    await settle();
    expect(request(shell)).toMatchObject({ quality: 1080, audioOnly: false, estimatedBytes: null, formatIds: null });
  });

  it('moves and chooses with the arrows as Arabic reads, wrapping at both ends, and stores each choice', async () => {
    await preview();
    checked().focus();
    const steps: Array<[string, string]> = [
      ['ArrowLeft', '1080'],
      ['ArrowLeft', 'audio'],
      ['ArrowLeft', '360'],
      ['ArrowRight', 'audio'],
      ['ArrowUp', '1080'],
      ['ArrowDown', 'audio'],
      ['Home', '360'],
      ['End', 'audio'],
    ];
    const seen = [];
    for (const [key] of steps) {
      await press(key);
      seen.push([key, checked().value, (document.activeElement as HTMLInputElement).value, localStorage.getItem('tovra:quality')]);
    }
    expect(seen).toStrictEqual(steps.map(([key, value]) => [key, value, value, JSON.stringify(value)]));
    // Other keys are the page's: Tab leaves the group, and nothing is chosen by it.
    const tab = fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(tab).toBe(true);
    expect(checked().value).toBe('audio');
  });

  it('is one Tab stop, and a click chooses too', async () => {
    await preview();
    expect(new Set(radios().map((radio) => radio.name)).size).toBe(1);
    fireEvent.click(radios()[1]!);
    await settle();
    expect(checked().value).toBe('480');
    expect(localStorage.getItem('tovra:quality')).toBe('"480"');
  });
});

describe('the sound alone', () => {
  it('is asked for, followed by its own stages and shown as a finished M4A that opens by itself', async () => {
    localStorage.setItem('tovra:autoOpen', 'true');
    let finish: (value: { filePath: string }) => void = () => undefined;
    const shell = await preview(VIDEO, { download_video: () => new Promise((resolve) => (finish = resolve)) });
    const pictureButton = downloadButton();
    fireEvent.click(radios()[4]!);
    await settle();
    // A new button, which a screen reader reads afresh: it keeps the words it read for an old one.
    expect(downloadButton()).not.toBe(pictureButton);
    expect(localStorage.getItem('tovra:quality')).toBe('"audio"');
    expect(pills()).toStrictEqual(['2:05', '1.5 MB', 'M4A']);
    expect(downloadButton().textContent).toBe('تنزيل الصوت (M4A) ↓');

    fireEvent.click(downloadButton());
    await settle();
    expect(request(shell)).toMatchObject({ audioOnly: true, estimatedBytes: 1572864, formatIds: ['251'] });
    expect(request(shell)).not.toHaveProperty('quality');
    expect(heading().textContent).toBe('يتم تجهيز الصوت');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('يتم تجهيز الصوت للتحميل');
    // Shown and heard alike, with the space before the format that the accessible text once lost.
    for (const part of ['[aria-hidden]', '.for-the-ear']) {
      expect(document.querySelector(`.preparing-card p ${part}`)!.textContent).toBe('نتحقق من المسارات ونختار أفضل صوت متاح بصيغة M4A.');
    }

    const seen = [];
    for (const [stage, percent] of [['downloading_audio', 0], ['downloading_audio', 50], ['merging', 100]] as const) {
      act(() => shell.emit('download-progress', { stage, percent, downloaded: null, total: null, speed: null, eta: null, message: null }));
      await settle();
      seen.push([document.querySelector('.progress-text h2')!.textContent, document.querySelector('.progress-percent')!.textContent]);
    }
    expect(seen).toStrictEqual([
      ['يتم تحميل الصوت', '10%'],
      ['يتم تحميل الصوت', '53%'],
      ['تحويل الصوت إلى M4A', '99%'],
    ]);

    act(() => finish({ filePath: AUDIO_FILE }));
    await settle();
    expect(heading().textContent).toBe('تم تجهيز الصوت بنجاح');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('تم تجهيز الصوت بنجاح');
    expect(screen.getByText('عنوان الفيديو [abc123def45].m4a')).toBeTruthy();
    expect(shell.callsOf('open_folder')).toStrictEqual([{ path: AUDIO_FILE }]);
    fireEvent.click(screen.getByRole('button', { name: 'فتح الملف' }));
    await settle();
    expect(shell.callsOf('open_file')).toStrictEqual([{ path: AUDIO_FILE }]);
  });

  it('is one of the settings five choices, and the next preview starts from it', async () => {
    installShell({ get_video_info: () => VIDEO });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'الإعدادات' }));
    await settle();
    const settingRadios = within(screen.getByRole('group', { name: 'الجودة الافتراضية' })).getAllByRole('radio') as HTMLInputElement[];
    expect(settingRadios.map((radio) => [radio.value, radio.labels![0]!.textContent, radio.getAttribute('aria-label')])).toStrictEqual([
      ['360', '360p', '360 بكسل، 1 من 5'],
      ['480', '480p', '480 بكسل، 2 من 5'],
      ['720', '720p', '720 بكسل، 3 من 5'],
      ['1080', '1080p', '1080 بكسل، 4 من 5'],
      ['audio', 'صوت فقط', 'صوت فقط، 5 من 5'],
    ]);
    fireEvent.click(settingRadios[4]!);
    await settle();
    expect(localStorage.getItem('tovra:quality')).toBe('"audio"');
    fireEvent.click(screen.getByRole('button', { name: 'العودة للرئيسية' }));
    await settle();
    fireEvent.input(screen.getByLabelText('رابط الفيديو'), { target: { value: LINK } });
    await settle();
    fireEvent.submit(screen.getByLabelText('رابط الفيديو').closest('form')!);
    await settle();
    expect(checked().value).toBe('audio');
  });
});
