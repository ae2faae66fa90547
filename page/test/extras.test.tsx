import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/App';
import { defaultSubtitle, languageName, missingExtrasTexts, readSubtitleDefault, type SubtitleDefault } from '../src/subtitles';
import type { SubtitleTrack, VideoInfo } from '../src/types';
import { installShell, settle, startEachTestWithConsent } from './fakeBridge';

const LINK = 'https://www.youtube.com/watch?v=abc123def45';
const FILE = '/home/user/Downloads/محاضرة [abc123def45].mp4';
const own = (lang: string, name = lang): SubtitleTrack => ({ lang, name, automatic: false });
const auto = (lang: string, name = lang): SubtitleTrack => ({ lang, name, automatic: true });
const LECTURE: VideoInfo = {
  id: 'abc123def45',
  title: 'محاضرة',
  channel: 'قناة',
  duration: 600,
  thumbnail: null,
  filesizeApprox: null,
  webpageUrl: LINK,
  choices: [
    { quality: 720, audioOnly: false, estimatedBytes: 1000 },
    { quality: null, audioOnly: true, estimatedBytes: 100 },
  ],
  subtitles: [own('en', 'English'), own('fr', 'French'), auto('ar', 'Arabic'), auto('en-orig', 'English (Original)')],
  language: 'en',
};

startEachTestWithConsent();

async function preview(video: VideoInfo, download: () => unknown = () => ({ filePath: FILE })) {
  const shell = installShell({ get_video_info: () => video, download_video: download });
  render(<App />);
  await settle();
  fireEvent.input(screen.getByLabelText('رابط الفيديو'), { target: { value: LINK } });
  fireEvent.submit((screen.getByLabelText('رابط الفيديو') as HTMLInputElement).form!);
  await settle();
  return shell;
}

const subtitleList = () => screen.queryByLabelText('الترجمة داخل الملف') as HTMLSelectElement | null;
const chosenLabel = () => {
  const list = subtitleList()!;
  return [...list.options].find((option) => option.value === list.value)?.textContent;
};

async function press(name: RegExp | string): Promise<void> {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
}

describe('subtitle default', () => {
  it.each<[string, SubtitleDefault, VideoInfo, SubtitleTrack | null]>([
    ['an automatic Arabic track when the video has no own one', 'arabic', LECTURE, auto('ar', 'Arabic')],
    [
      "the video's own Arabic track before the automatic one",
      'arabic',
      { ...LECTURE, subtitles: [auto('ar'), own('ar-SA')] },
      own('ar-SA'),
    ],
    ['none without Arabic', 'arabic', { ...LECTURE, subtitles: [own('en')] }, null],
    ['the spoken language, its own track first', 'original', LECTURE, own('en', 'English')],
    [
      "YouTube's original automatic track before its translations",
      'original',
      { ...LECTURE, language: 'de', subtitles: [auto('de'), auto('de-orig')] },
      auto('de-orig'),
    ],
    ['none when the language is unknown', 'original', { ...LECTURE, language: null }, null],
    ['none when asked for none', 'none', LECTURE, null],
    ['none from an older backend', 'arabic', { ...LECTURE, subtitles: undefined }, null],
    [
      'only well-formed tracks',
      'arabic',
      { ...LECTURE, subtitles: [{ lang: 'ar' }, null, { lang: '', automatic: false }] as unknown as SubtitleTrack[] },
      null,
    ],
  ])('%s', (_name, setting, video, expected) => {
    expect(defaultSubtitle(setting, video)).toStrictEqual(expected);
  });

  it('reads a stored value that names no setting as Arabic', () => {
    expect(['none', 'original', 'arabic', 'english', 7, null].map(readSubtitleDefault)).toStrictEqual([
      'none',
      'original',
      'arabic',
      'arabic',
      'arabic',
      'arabic',
    ]);
  });
});

describe('what the file lacks, in words', () => {
  it('names each missing track by its language and the cover', () => {
    expect(missingExtrasTexts(['ar', 'en', 'en-orig', 'zz', 5, ''], true)).toStrictEqual([
      'تعذر تنزيل الترجمة العربية',
      'تعذر تنزيل الترجمة الإنجليزية',
      'تعذر تنزيل الترجمة الإنجليزية الأصلية',
      'تعذر تنزيل الترجمة zz',
      'تعذر تنزيل صورة الغلاف',
    ]);
    expect(missingExtrasTexts(undefined, 'yes')).toStrictEqual([]);
    expect(languageName('zh_Hans')).toBe('الصينية المبسطة');
  });
});

describe('subtitles in the preview and the request', () => {
  it('lists own tracks, then automatic ones marked, and sends the chosen one', async () => {
    const shell = await preview(LECTURE);
    const options = [...subtitleList()!.options].map((option) => option.textContent);
    expect(options).toStrictEqual([
      'بدون ترجمة',
      'الإنجليزية',
      'الفرنسية',
      'العربية (تلقائية)',
      'الإنجليزية الأصلية (تلقائية)',
    ]);
    expect(chosenLabel()).toBe('العربية (تلقائية)');

    fireEvent.change(subtitleList()!, { target: { value: 'own:fr' } });
    await settle();
    expect(chosenLabel()).toBe('الفرنسية');
    await press(/تنزيل MP4/);
    const [{ request }] = shell.callsOf('download_video') as [{ request: Record<string, unknown> }];
    expect(request.subtitles).toStrictEqual([{ lang: 'fr', automatic: false }]);
    expect(request.embedMetadata).toBe(true);
  });

  it('sends none when none is chosen, and none for the sound alone, which shows no list', async () => {
    const shell = await preview(LECTURE);
    fireEvent.change(subtitleList()!, { target: { value: '' } });
    await settle();
    await press(/تنزيل MP4/);
    await press('تحويل فيديو آخر');

    fireEvent.input(screen.getByLabelText('رابط الفيديو'), { target: { value: LINK } });
    fireEvent.submit((screen.getByLabelText('رابط الفيديو') as HTMLInputElement).form!);
    await settle();
    expect(chosenLabel()).toBe('العربية (تلقائية)');
    fireEvent.click(screen.getByRole('radio', { name: /صوت فقط/ }));
    await settle();
    expect(subtitleList()).toBeNull();
    await press(/تنزيل الصوت/);
    const calls = shell.callsOf('download_video') as { request: Record<string, unknown> }[];
    expect(calls.map((call) => call.request.subtitles)).toStrictEqual([[], []]);
    expect(calls[1]!.request.audioOnly).toBe(true);
  });

  it('shows no list for a video without tracks', async () => {
    await preview({ ...LECTURE, subtitles: [] });
    expect(subtitleList()).toBeNull();
  });
});

describe('settings', () => {
  it('keeps the details switch and the subtitle default, and the next preview and request follow them', async () => {
    const shell = await preview(LECTURE);
    await press('تغيير الرابط');
    await press('الإعدادات');
    const details = screen.getByRole('checkbox', { name: /إضافة بيانات الفيديو والغلاف إلى الملف/ }) as HTMLInputElement;
    expect(details.checked).toBe(true);
    fireEvent.click(details);
    // A radio group like the other settings, each value heard with its place as the arrows reach it.
    const group = screen.getByRole('group', { name: 'الترجمة الافتراضية' });
    const defaults = [...group.querySelectorAll<HTMLInputElement>('input[type="radio"]')];
    expect(defaults.map((radio) => radio.getAttribute('aria-label'))).toStrictEqual([
      'بدون ترجمة، 1 من 3',
      'العربية، 2 من 3',
      'لغة الفيديو الأصلية، 3 من 3',
    ]);
    expect(defaults.find((radio) => radio.checked)!.value).toBe('arabic');
    fireEvent.click(defaults[2]!);
    await settle();
    expect(localStorage.getItem('tovra:embedMetadata')).toBe('false');
    expect(localStorage.getItem('tovra:subtitleDefault')).toBe('"original"');

    await press('العودة للرئيسية');
    fireEvent.submit((screen.getByLabelText('رابط الفيديو') as HTMLInputElement).form!);
    await settle();
    expect(chosenLabel()).toBe('الإنجليزية');
    await press(/تنزيل MP4/);
    const [{ request }] = shell.callsOf('download_video') as [{ request: Record<string, unknown> }];
    expect(request.embedMetadata).toBe(false);
    expect(request.subtitles).toStrictEqual([{ lang: 'en', automatic: false }]);
  });
});

describe('success card', () => {
  it('says which extras the file lacks, as part of what the card is described by', async () => {
    await preview(LECTURE, () => ({ filePath: FILE, missingSubtitles: ['ar'], missingCover: true }));
    await press(/تنزيل MP4/);
    const card = document.querySelector('.success-card')!;
    expect(within(card as HTMLElement).getByText('تعذر تنزيل الترجمة العربية')).toBeTruthy();
    const described = card
      .getAttribute('aria-describedby')!
      .split(' ')
      .map((id) => document.getElementById(id)!.textContent);
    expect(described).toStrictEqual([
      'محاضرة [abc123def45].mp4',
      'تعذر تنزيل الترجمة العربيةتعذر تنزيل صورة الغلاف',
    ]);
  });

  it('says nothing missing when nothing is', async () => {
    await preview(LECTURE, () => ({ filePath: FILE, missingSubtitles: [], missingCover: false }));
    await press(/تنزيل MP4/);
    expect(document.querySelector('.missing-extras')).toBeNull();
    expect(document.querySelector('.success-card')!.getAttribute('aria-describedby')!.split(' ')).toHaveLength(1);
  });
});
