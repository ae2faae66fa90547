import { fireEvent, render, screen } from '@testing-library/preact';
import { beforeAll, describe, expect, it } from 'vitest';
import { App } from '../src/App';
import { entryHeard } from '../src/components/ListEntries';
import { type ListEntry, listFromPaste, type PlaylistInfo } from '../src/lists';
import { listRequests } from '../src/listRequests';
import { loadListView } from '../src/listView';
import { reasonText, videoCount } from '../src/listWords';
import { installShell, settle, startEachTestWithConsent, STATUS } from './fakeBridge';

startEachTestWithConsent();
// The list view's code arrives as a script of its own; here it is fetched once, up front, rather
// than within the few turns a test's settle() waits.
beforeAll(() => loadListView());

const entry = (id: string, title: string, duration: number | null, reason: string | null = null): ListEntry => ({
  id,
  title,
  duration,
  available: reason === null,
  reason,
  url: `https://www.youtube.com/watch?v=${id}`,
});

const PLAYLIST: PlaylistInfo = {
  id: 'PLcourse',
  title: 'دورة ../../etc',
  channel: 'قناة',
  count: 4,
  entries: [
    entry('aaaaaaaaaaa', 'الدرس الأول', 125),
    entry('bbbbbbbbbbb', '[Private video]', null, 'private'),
    entry('ccccccccccc', 'الدرس الثالث', 3600),
    entry('ddddddddddd', 'الدرس الرابع', null),
  ],
  truncated: false,
};
const LIST_LINK = 'https://www.youtube.com/playlist?list=PLcourse';
const FOLDER = `${STATUS.downloadDir}/دورة .. .. etc`;
const ENQUEUED = { added: [1, 2], duplicates: [0], refused: [] };

async function start(handlers: Parameters<typeof installShell>[0] = {}) {
  const shell = installShell({
    get_playlist_info: () => PLAYLIST,
    list_folder: () => FOLDER,
    enqueue_downloads: () => ENQUEUED,
    ...handlers,
  });
  render(<App />);
  await settle();
  return shell;
}

async function submit(text: string): Promise<void> {
  fireEvent.input(screen.getByLabelText('رابط الفيديو'), { target: { value: text } });
  await settle();
  fireEvent.click(screen.getByRole('button', { name: /تحويل إلى MP4/ }));
  await settle();
}

const boxes = () => [...document.querySelectorAll<HTMLInputElement>('.list-entries input[type=checkbox]')];
const downloadButton = () => screen.getByRole('button', { name: /^تنزيل/ }) as HTMLButtonElement;

describe('the list words', () => {
  it('counts videos, names each reason and says an entry as the screen reader does', () => {
    expect([0, 1, 2, 3, 10, 11, 5000].map(videoCount)).toEqual([
      'لا فيديو',
      'فيديو واحد',
      'فيديوان',
      '3 فيديوهات',
      '10 فيديوهات',
      '11 فيديو',
      '5000 فيديو',
    ]);
    expect(['private', 'deleted', 'sign_in', 'upcoming', 'other', null].map(reasonText)).toEqual([
      'فيديو خاص',
      'فيديو محذوف',
      'يتطلب تسجيل الدخول',
      'لم يُعرض بعد',
      'غير متاح',
      'غير متاح',
    ]);
    const more = [entry('eeeeeeeeeee', 'عرض أول', null, 'upcoming'), entry('fffffffffff', '[Deleted video]', 9, 'deleted')];
    expect([...PLAYLIST.entries, ...more].map(entryHeard)).toEqual([
      'الدرس الأول، دقيقتان و5 ثوانٍ',
      'فيديو خاص',
      'الدرس الثالث، ساعة',
      'الدرس الرابع',
      'عرض أول، لم يُعرض بعد',
      'فيديو محذوف',
    ]);
  });

  it('numbers a file by its place in the whole list and sends no unavailable entry', () => {
    const list = { title: 't', entries: PLAYLIST.entries, truncated: false };
    const every = new Set(PLAYLIST.entries.map((e) => e.id));
    const base = { outputDir: '/d', signInBrowser: null, embedMetadata: true };
    const numbered = listRequests(list, every, { ...base, choice: 'audio', numbered: true }) as Record<string, unknown>[];
    expect(numbered.map((r) => [r.videoId, r.fileNumber, r.fileCount, r.audioOnly, r.quality])).toEqual([
      ['aaaaaaaaaaa', 1, 4, true, undefined],
      ['ccccccccccc', 3, 4, true, undefined],
      ['ddddddddddd', 4, 4, true, undefined],
    ]);
    const plain = listRequests(list, new Set(['ccccccccccc']), { ...base, choice: '480', numbered: false });
    expect(plain).toEqual([
      {
        url: 'https://www.youtube.com/watch?v=ccccccccccc',
        title: 'الدرس الثالث',
        videoId: 'ccccccccccc',
        quality: 480,
        audioOnly: false,
        formatIds: null,
        outputDir: '/d',
        estimatedBytes: null,
        signInBrowser: null,
        embedMetadata: true,
        subtitles: [],
      },
    ]);
    // A pasted video is listed under its link, but its file is not named after it.
    const pasted = listFromPaste({
      videos: [{ url: 'https://www.youtube.com/watch?v=eeeeeeeeeee', id: 'eeeeeeeeeee' }],
      lists: [],
      invalid: [],
      duplicates: 0,
    });
    expect(pasted.entries[0]!.title).toBe('https://www.youtube.com/watch?v=eeeeeeeeeee');
    expect((listRequests(pasted, new Set(['eeeeeeeeeee']), { ...base, choice: '720', numbered: false })[0] as { title: string }).title).toBe('فيديو');
  });
});

describe('routing of the link field', () => {
  it.each([
    [LIST_LINK, 'get_playlist_info'],
    ['  m.youtube.com/playlist?list=PLcourse ', 'get_playlist_info'],
    ['https://www.youtube.com/watch?v=aaaaaaaaaaa', 'get_video_info'],
    ['https://youtu.be/aaaaaaaaaaa?list=PLcourse', 'get_video_info'],
    [`https://youtu.be/aaaaaaaaaaa\t${LIST_LINK}`, 'parse_links'],
    ['https://youtu.be/aaaaaaaaaaa https://youtu.be/bbbbbbbbbbb', 'parse_links'],
    // No link among the words: the single link's lookup answers, as it always has.
    ['ليس رابطًا', 'parse_links get_video_info'],
  ])('%j goes to %s', async (text, commands) => {
    const links = text.split(/\s+/).filter((piece) => piece.includes('youtu'));
    const shell = await start({
      parse_links: () => ({
        videos: links.map((url, i) => ({ url, id: `v${i}` })),
        lists: [],
        invalid: [],
        duplicates: 0,
      }),
    });
    await submit(text);
    const asked = shell.calls.map(([name]) => name).filter((name) => /_info$|parse_links/.test(name));
    expect(asked).toEqual(commands.split(' '));
  });

  const video = {
    id: 'aaaaaaaaaaa',
    title: 'فيديو',
    channel: null,
    duration: 10,
    thumbnail: null,
    filesizeApprox: null,
    webpageUrl: 'https://www.youtube.com/watch?v=aaaaaaaaaaa',
  };

  it('keeps the new lines of a paste apart as spaces, which a one-line field would drop', async () => {
    const shell = await start({ parse_links: () => ({ videos: [], lists: [], invalid: [], duplicates: 0 }) });
    const input = screen.getByLabelText('رابط الفيديو') as HTMLInputElement;
    const clipboardData = { getData: () => `https://youtu.be/aaaaaaaaaaa\r\n${LIST_LINK}\n` };
    fireEvent.paste(input, { clipboardData });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /تحويل إلى MP4/ }));
    await settle();
    expect(shell.callsOf('parse_links')).toEqual([{ text: `https://youtu.be/aaaaaaaaaaa ${LIST_LINK}` }]);
  });

  it('lists a video link\'s list while its preview is shown, says its count and opens it at once', async () => {
    const shell = await start({ get_video_info: () => ({ ...video, list: { id: 'PLcourse', error: null } }) });
    await submit('https://www.youtube.com/watch?v=aaaaaaaaaaa&list=PLcourse');
    expect(screen.getByRole('button', { name: /تنزيل MP4/ })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'القائمة كاملة (4 فيديوهات)' }));
    await settle();
    expect(shell.callsOf('get_playlist_info')).toEqual([{ url: LIST_LINK, signInBrowser: null }]);
    expect(document.activeElement?.classList.contains('list-card')).toBe(true);
  });

  it('lists on press when the early listing failed, and says that listing\'s error', async () => {
    let asked = 0;
    const shell = await start({
      get_video_info: () => ({ ...video, list: { id: 'PLcourse', error: null } }),
      get_playlist_info: () => {
        asked += 1;
        if (asked === 1) throw { code: 'network_error', message: 'تعذر الاتصال.' };
        throw { code: 'unavailable', message: 'قائمة التشغيل غير موجودة أو خاصة.' };
      },
    });
    await submit('https://www.youtube.com/watch?v=aaaaaaaaaaa&list=PLcourse');
    fireEvent.click(screen.getByRole('button', { name: 'القائمة كاملة' }));
    await settle();
    expect(shell.callsOf('get_playlist_info')).toHaveLength(2);
    expect(document.body.textContent).toContain('قائمة التشغيل غير موجودة أو خاصة.');
  });

  it('says why a mix cannot be listed while the video stays', async () => {
    const mix = { code: 'endless_mix', message: 'هذه قائمة مزج تلقائية لا نهاية لها.' };
    await start({ get_video_info: () => ({ ...video, list: { id: 'RDaaaaaaaaaaa', error: mix } }) });
    await submit('https://www.youtube.com/watch?v=aaaaaaaaaaa&list=RDaaaaaaaaaaa');
    const card = document.querySelector('.video-card')!;
    expect(card.textContent).toContain(mix.message);
    expect(screen.queryByRole('button', { name: 'القائمة كاملة' })).toBeNull();
    expect(screen.getByRole('button', { name: /تنزيل MP4/ })).toBeTruthy();
  });

  it('lists each piece of a paste that is no link with its reason, says the repeats and opens a pasted list', async () => {
    const shell = await start({
      parse_links: () => ({
        videos: [{ url: 'https://www.youtube.com/watch?v=eeeeeeeeeee', id: 'eeeeeeeeeee', list: null }],
        lists: [{ url: LIST_LINK, id: 'PLcourse' }],
        invalid: [{ text: 'hello', error: { code: 'invalid_url', message: 'الرابط غير صالح.' } }],
        duplicates: 2,
      }),
    });
    await submit(`https://youtu.be/eeeeeeeeeee hello ${LIST_LINK} https://youtu.be/eeeeeeeeeee`);
    const card = document.querySelector('.list-card')!;
    expect(card.querySelector('.invalid-links')!.textContent).toBe('hello — الرابط غير صالح.');
    expect(card.textContent).toContain('روابط مكررة أُخذت مرة واحدة: 2.');
    expect(boxes().map((box) => [box.getAttribute('aria-label'), box.checked])).toEqual([
      ['https://www.youtube.com/watch?v=eeeeeeeeeee', true],
    ]);
    fireEvent.click(screen.getByRole('button', { name: /عرض قائمة التشغيل/ }));
    await settle();
    expect(shell.callsOf('get_playlist_info')).toEqual([{ url: LIST_LINK, signInBrowser: null }]);
    expect(boxes()).toHaveLength(4);
    // Back to the paste it came from, then to the link field.
    fireEvent.click(screen.getByRole('button', { name: 'العودة إلى الرابط' }));
    await settle();
    expect(boxes()).toHaveLength(1);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await settle();
    expect(document.querySelector('.list-card')).toBeNull();
    expect(document.activeElement?.id).toBe('video-url');
  });
});

describe('the list view', () => {
  it('shows the count and the length, checks every available entry and sends the chosen ones once', async () => {
    const shell = await start();
    await submit(LIST_LINK);
    const card = document.querySelector<HTMLElement>('.list-card')!;
    expect(document.activeElement).toBe(card);
    expect(card.querySelector('h2')!.textContent).toBe(PLAYLIST.title);
    expect(card.querySelector<HTMLElement>('.list-summary .shown')!.dataset.shown).toBe('4 فيديو · 1:02:05');
    expect(card.querySelector('.list-summary .for-the-ear')!.textContent).toBe('4 فيديوهات، ساعة ودقيقتان و5 ثوانٍ، 1 غير متاح');
    expect(boxes().map((box) => [box.checked, box.disabled])).toEqual([
      [true, false],
      [false, true],
      [true, false],
      [true, false],
    ]);
    expect(card.querySelector('.unavailable .entry-title')!.textContent).toBe('فيديو خاص');
    expect(card.textContent).toContain(FOLDER);
    expect(shell.callsOf('list_folder')).toEqual([{ parent: STATUS.downloadDir, name: PLAYLIST.title }]);
    expect(downloadButton().textContent).toBe('تنزيل 3 فيديوهات ↓');

    fireEvent.click(screen.getByRole('button', { name: 'إلغاء التحديد' }));
    await settle();
    expect(downloadButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'تحديد الكل' }));
    await settle();
    fireEvent.click(boxes()[0]!);
    await settle();
    expect(downloadButton().textContent).toBe('تنزيل فيديوان ↓');

    fireEvent.click(screen.getByRole('radio', { name: /صوت فقط/ }));
    fireEvent.click(screen.getByRole('checkbox', { name: /ترقيم الملفات/ }));
    await settle();
    fireEvent.click(downloadButton());
    await settle();
    expect(shell.callsOf('list_folder').at(-1)).toEqual({ parent: STATUS.downloadDir, name: PLAYLIST.title, create: true });
    const [sent] = shell.callsOf('enqueue_downloads') as { requests: Record<string, unknown>[] }[];
    expect(shell.callsOf('enqueue_downloads')).toHaveLength(1);
    expect(sent!.requests.map((r) => [r.videoId, r.audioOnly, r.outputDir, r.fileNumber, r.fileCount])).toEqual([
      ['ccccccccccc', true, FOLDER, 3, 4],
      ['ddddddddddd', true, FOLDER, 4, 4],
    ]);
    expect(document.activeElement?.textContent).toBe('أُضيف فيديوان إلى قائمة التنزيل. فيديو واحد في القائمة من قبل.');
  });

  it.each([
    [{ added: [], duplicates: [], refused: [{ index: 0, error: { code: 'invalid_url', message: 'الرابط غير صالح.' } }] },
      'أُضيف لا فيديو إلى قائمة التنزيل. رُفض فيديو واحد: الرابط غير صالح.'],
  ])('says what the queue refused', async (answer, said) => {
    await start({ enqueue_downloads: () => answer });
    await submit(LIST_LINK);
    fireEvent.click(screen.getByRole('checkbox', { name: /مجلد باسم القائمة/ }));
    await settle();
    fireEvent.click(downloadButton());
    await settle();
    expect(document.activeElement?.textContent).toBe(said);
  });

  it('sends to the chosen folder itself without its own, and says a folder it cannot make', async () => {
    const refused = { code: 'invalid_folder', message: 'مجلد الحفظ غير صالح أو غير موجود.' };
    const shell = await start({ list_folder: (args) => { if (args.create) throw refused; return FOLDER; } });
    await submit(LIST_LINK);
    fireEvent.click(downloadButton());
    await settle();
    expect(shell.callsOf('enqueue_downloads')).toEqual([]);
    expect(document.activeElement?.textContent).toBe(refused.message);
    fireEvent.click(screen.getByRole('checkbox', { name: /مجلد باسم القائمة/ }));
    await settle();
    fireEvent.click(downloadButton());
    await settle();
    const [sent] = shell.callsOf('enqueue_downloads') as { requests: { outputDir: string }[] }[];
    expect(new Set(sent!.requests.map((r) => r.outputDir))).toEqual(new Set([STATUS.downloadDir]));
  });

  it('is one Tab stop whose arrows pass over what cannot be chosen and reach the last of thousands', async () => {
    const many = Array.from({ length: 3000 }, (_, i) => entry(`v${String(i).padStart(10, '0')}`, `عنوان ${i}`, 60));
    many[0] = entry('v0000000000', '[Deleted video]', null, 'deleted');
    await start({ get_playlist_info: () => ({ ...PLAYLIST, entries: many, truncated: true }) });
    await submit(LIST_LINK);
    expect(document.querySelector('.list-card .warning')!.textContent).toContain('أول 5000');
    const all = boxes();
    expect(all.filter((box) => box.tabIndex === 0)).toEqual([all[1]]);
    all[1]!.focus();
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    press('ArrowUp');
    expect(document.activeElement).toBe(all[1]);
    press('ArrowDown');
    expect(document.activeElement).toBe(all[2]);
    press('PageDown');
    expect(document.activeElement).toBe(all[12]);
    press('End');
    expect(document.activeElement).toBe(all[2999]);
    expect(all.filter((box) => box.tabIndex === 0)).toEqual([all[2999]]);
    press('Home');
    expect(document.activeElement).toBe(all[1]);
  });
});
