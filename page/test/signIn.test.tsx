import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/App';
import { installShell, LINK, settle, SHORT_VIDEO as VIDEO, startEachTestWithConsent, STATUS } from './fakeBridge';

const SIGN_IN = 'استخدام تسجيل الدخول من المتصفح';
const SIGN_IN_MESSAGE = 'يتطلب هذا الفيديو تسجيل الدخول أو تحققًا غير مدعوم.';

startEachTestWithConsent();

async function start(browsers: string[] | undefined, handlers: Parameters<typeof installShell>[0] = {}) {
  const shell = installShell({ get_app_status: () => ({ ...STATUS, signInBrowsers: browsers }), ...handlers });
  render(<App />);
  await settle();
  return shell;
}

async function click(name: string | RegExp): Promise<void> {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
}

async function submit(): Promise<void> {
  fireEvent.input(screen.getByLabelText('رابط الفيديو'), { target: { value: LINK } });
  await settle();
  fireEvent.submit((screen.getByLabelText('رابط الفيديو') as HTMLInputElement).form!);
  await settle();
}

const radios = () => within(screen.getByRole('group', { name: SIGN_IN })).getAllByRole('radio') as HTMLInputElement[];
/** The chosen browser's radio. */
const choice = () => radios().find((radio) => radio.checked)!;
const offered = () => radios().map((radio) => [radio.value, radio.labels![0]!.textContent]);

async function choose(value: string): Promise<void> {
  fireEvent.click(radios().find((radio) => radio.value === value)!);
  await settle();
}

describe('browser sign-in setting', () => {
  it('offers "بدون" and only the browsers the backend found, off by default', async () => {
    await start(['firefox', 'chrome', 'edge']);
    await click('الإعدادات');
    expect(offered()).toStrictEqual([
      ['', 'بدون'],
      ['firefox', 'Firefox'],
      ['chrome', 'Google Chrome'],
      ['edge', 'Microsoft Edge'],
    ]);
    // Each is heard with its place: WebKitGTK would call every one the only one of its group.
    expect(radios().map((radio) => screen.getByRole('radio', { name: radio.getAttribute('aria-label')! }))).toStrictEqual(radios());
    expect(radios().map((radio) => radio.getAttribute('aria-label'))).toStrictEqual([
      'بدون، 1 من 4',
      'Firefox، 2 من 4',
      'Google Chrome، 3 من 4',
      'Microsoft Edge، 4 من 4',
    ]);
    expect(choice().value).toBe('');
    expect(screen.getByText(/يقرأ محرك التحميل تسجيل دخولك إلى YouTube من هذا المتصفح على جهازك فقط/)).toBeTruthy();
    expect(screen.getByText('قد يتخذ YouTube إجراءً بحق الحساب المستخدم بهذه الطريقة.')).toBeTruthy();
  });

  it('offers nothing but "بدون" when no browser is found or the status is an older one', async () => {
    for (const browsers of [[], undefined]) {
      await start(browsers);
      await click('الإعدادات');
      expect(offered()).toStrictEqual([['', 'بدون']]);
      cleanup();
    }
  });

  it('stores the choice and sends it with the preview and the download; "بدون" sends null', async () => {
    const shell = await start(['firefox', 'chromium'], {
      get_video_info: () => VIDEO,
      download_video: () => ({ filePath: '/d/a.mp4' }),
    });
    await click('الإعدادات');
    await choose('chromium');
    expect(localStorage.getItem('tovra:signInBrowser')).toBe('"chromium"');
    await click('العودة للرئيسية');
    await submit();
    await click(/تنزيل MP4/);
    expect(shell.callsOf('get_video_info')).toStrictEqual([{ url: LINK, signInBrowser: 'chromium' }]);
    expect((shell.callsOf('download_video')[0]?.request as { signInBrowser: unknown }).signInBrowser).toBe('chromium');

    await click('تحويل فيديو آخر');
    await click('الإعدادات');
    await choose('');
    expect(localStorage.getItem('tovra:signInBrowser')).toBe('null');
    await click('العودة للرئيسية');
    await submit();
    expect(shell.callsOf('get_video_info')[1]).toStrictEqual({ url: LINK, signInBrowser: null });
  });

  it('keeps a stored browser that is still there and drops one that is gone', async () => {
    localStorage.setItem('tovra:signInBrowser', '"brave"');
    await start(['firefox', 'brave']);
    await click('الإعدادات');
    expect(choice().value).toBe('brave');
    cleanup();

    await start(['firefox']);
    await click('الإعدادات');
    expect(choice().value).toBe('');
    expect(localStorage.getItem('tovra:signInBrowser')).toBe('null');
  });
});

describe('the way out from a sign-in or bot-check error', () => {
  const offering = [
    ['restricted', SIGN_IN_MESSAGE],
    ['verification_required', 'توقف YouTube وطلب التحقق من المستخدم.'],
    ['cookies_unavailable', 'تعذرت قراءة تسجيل الدخول من المتصفح. أغلق المتصفح أو اختر متصفحًا آخر ثم حاول مجددًا.'],
  ];
  for (const [code, message] of offering) {
    it(`opens the settings at the browser choice from ${code}`, async () => {
      await start(['firefox'], {
        get_video_info: () => {
          throw { code, message, details: 'ERROR: x' };
        },
      });
      await submit();
      const card = screen.getByRole('alert');
      expect(within(card).queryByText(/استُخدم تسجيل الدخول من/)).toBeNull();
      fireEvent.click(within(card).getByRole('button', { name: SIGN_IN }));
      await settle();
      expect(screen.getByRole('heading', { name: 'الإعدادات', level: 1 })).toBeTruthy();
      expect(document.activeElement).toBe(choice());
    });
  }

  it('names the browser already used, and is not offered for a private video or other failures', async () => {
    localStorage.setItem('tovra:signInBrowser', '"firefox"');
    let failure = { code: 'verification_required', message: 'توقف YouTube وطلب التحقق من المستخدم.', details: null };
    await start(['firefox'], {
      get_video_info: () => {
        throw failure;
      },
    });
    await submit();
    expect(within(screen.getByRole('alert')).getByText('استُخدم تسجيل الدخول من Firefox. يمكنك اختيار متصفح آخر.')).toBeTruthy();

    for (const other of [
      { code: 'restricted', message: 'الفيديو خاص أو مقيّد ولا يمكن تنزيله.', details: null },
      { code: 'network', message: 'فشل الاتصال أثناء تنزيل الفيديو.', details: null },
    ]) {
      failure = other;
      await click('المحاولة مجددًا');
      await submit();
      expect(screen.getByRole('alert')).toBeTruthy();
      expect(screen.queryByRole('button', { name: SIGN_IN })).toBeNull();
    }
  });

  it('gives the settings view its usual focus when opened from the top bar', async () => {
    await start(['firefox']);
    await click('الإعدادات');
    expect(document.activeElement).not.toBe(choice());
  });
});
