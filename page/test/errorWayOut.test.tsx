import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/App';
import { LINK_HINT } from '../src/errorHints';
import { installShell, LINK, settle, SHORT_VIDEO as VIDEO, startEachTestWithConsent } from './fakeBridge';

const EXISTING = '/home/user/Downloads/عنوان [abc123def45].mp4';
const NEW_FOLDER = '/media/كبير';

startEachTestWithConsent();

type Failure = { code: string; message: string; details?: string };

/** The app with the lookup or the download failing as given, the error card shown. */
async function failing(where: 'lookup' | 'download', failure: Failure, chosenFolder: string | null = NEW_FOLDER) {
  let downloads = 0;
  const shell = installShell({
    get_video_info: () => {
      if (where === 'lookup') throw failure;
      return VIDEO;
    },
    download_video: () => {
      downloads += 1;
      if (downloads === 1) throw failure;
      return new Promise(() => undefined);
    },
    choose_download_dir: () => chosenFolder,
  });
  render(<App />);
  await settle();
  fireEvent.input(screen.getByLabelText('رابط الفيديو'), { target: { value: LINK } });
  await settle();
  fireEvent.submit((screen.getByLabelText('رابط الفيديو') as HTMLInputElement).form!);
  await settle();
  if (where === 'download') {
    fireEvent.click(screen.getByRole('button', { name: /^تنزيل/ }));
    await settle();
  }
  return shell;
}

const card = () => screen.getByRole('alert');

describe('each cause has its own hint and way out', () => {
  it.each([
    ['network', 'download', { code: 'network', message: 'فشل الاتصال أثناء تنزيل الفيديو.' }, LINK_HINT, null],
    ['invalid_url', 'lookup', { code: 'invalid_url', message: 'الرابط غير صحيح. استخدم رابط YouTube كاملًا.' }, LINK_HINT, null],
    ['no_space', 'download', { code: 'no_space', message: 'لا توجد مساحة كافية في مجلد الحفظ المحدد.' }, 'حرّر مساحة على القرص أو اختر مجلدًا آخر للحفظ.', 'تغيير المجلد'],
    ['invalid_folder', 'download', { code: 'invalid_folder', message: 'مجلد الحفظ غير صالح أو غير موجود.' }, 'اختر مجلدًا موجودًا يمكن الحفظ فيه ثم حاول مجددًا.', 'تغيير المجلد'],
    ['file_exists naming the file', 'download', { code: 'file_exists', message: 'الملف موجود مسبقًا في مجلد الحفظ.', details: EXISTING }, 'لم يُستبدل الملف الذي يحمل الاسم نفسه.', 'فتح المجلد'],
    ['file_exists naming none', 'download', { code: 'file_exists', message: 'الملف موجود مسبقًا في مجلد الحفظ.', details: 'ERROR: x.webm already exists' }, 'لم يُستبدل الملف الذي يحمل الاسم نفسه.', 'تغيير المجلد'],
    ['engine_missing', 'lookup', { code: 'engine_missing', message: 'تعذر تشغيل محرك التحميل.', details: 'No such file' }, 'حدّث محرك التحميل من الإعدادات ثم حاول مجددًا.', 'تحديث محرك التحميل'],
    ['cookies_unavailable', 'lookup', { code: 'cookies_unavailable', message: 'تعذرت قراءة تسجيل الدخول من المتصفح. أغلق المتصفح أو اختر متصفحًا آخر ثم حاول مجددًا.' }, null, null],
  ] as const)('%s', async (_name, where, failure, hint, wayOut) => {
    await failing(where, failure);
    expect(within(card()).queryAllByText(/./, { selector: '.error-hint' }).map((p) => p.textContent)).toStrictEqual(hint === null ? [] : [hint]);
    // The card is heard by its message and its hint, and the hint is never the link's for another cause.
    const heard = card().getAttribute('aria-labelledby')!.split(' ').map((id) => document.getElementById(id)!.textContent).filter((text) => text !== '').join(' ');
    expect(heard).toBe(hint === null ? failure.message : `${failure.message} ${hint}`);
    // The way out comes first, as the card's main button; trying again is always there.
    const buttons = within(card()).getAllByRole('button').filter((button) => button.textContent !== 'التفاصيل التقنية');
    const primary = buttons.filter((button) => button.classList.contains('primary-button')).map((button) => button.textContent);
    if (wayOut !== null) expect(primary).toStrictEqual([wayOut]);
    expect(buttons.at(-1)!.textContent).toBe('المحاولة مجددًا');
  });
});

describe('the way out, taken', () => {
  it.each(['no_space', 'invalid_folder'])('%s: the picker, then the same download in the folder chosen', async (code) => {
    const shell = await failing('download', { code, message: 'x' });
    fireEvent.click(within(card()).getByRole('button', { name: 'تغيير المجلد' }));
    await settle();
    expect(shell.callsOf('choose_download_dir')).toHaveLength(1);
    const requests = shell.callsOf('download_video').map(({ request }) => request as Record<string, unknown>);
    expect(requests.map((request) => request.outputDir)).toStrictEqual(['/home/user/Downloads', NEW_FOLDER]);
    expect(requests[1]).toStrictEqual({ ...requests[0], outputDir: NEW_FOLDER });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(localStorage.getItem('tovra:downloadDir')).toBe(JSON.stringify(NEW_FOLDER));
  });

  it('a picker closed with no folder: the card stays, with the focus back on its way out', async () => {
    const shell = await failing('download', { code: 'no_space', message: 'x' }, null);
    const wayOut = within(card()).getByRole('button', { name: 'تغيير المجلد' });
    fireEvent.click(wayOut);
    await settle();
    expect(shell.callsOf('download_video')).toHaveLength(1);
    expect(document.activeElement).toBe(wayOut);
  });

  it('file_exists: the folder that holds the file opens, and nothing is downloaded', async () => {
    const shell = await failing('download', { code: 'file_exists', message: 'x', details: EXISTING });
    fireEvent.click(within(card()).getByRole('button', { name: 'فتح المجلد' }));
    await settle();
    expect(shell.callsOf('open_folder')).toStrictEqual([{ path: EXISTING }]);
    expect(shell.callsOf('download_video')).toHaveLength(1);
  });

  it('engine_missing: the settings open on the engine update', async () => {
    await failing('lookup', { code: 'engine_missing', message: 'تعذر تشغيل محرك التحميل.' });
    fireEvent.click(within(card()).getByRole('button', { name: 'تحديث محرك التحميل' }));
    await settle();
    expect(screen.getByRole('heading', { name: 'الإعدادات', level: 1 })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'تحديث محرك التحميل' }));
  });
});
