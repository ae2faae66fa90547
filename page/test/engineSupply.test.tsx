import { act, fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../src/App';
import { CHECK_EVERY_MS } from '../src/hooks/useEngineSupply';
import type { VideoInfo } from '../src/types';
import { deferred, installShell, settle, startEachTestWithConsent, STATUS } from './fakeBridge';
import { focusAtRemoval, redrawnBeforePaint } from './focusAtRemoval';

const LINK = 'https://www.youtube.com/watch?v=abc123def45';
const VIDEO: VideoInfo = {
  id: 'abc123def45',
  title: 'عنوان',
  channel: null,
  duration: null,
  thumbnail: null,
  filesizeApprox: null,
  webpageUrl: LINK,
};
const PREPARING = 'يتم تجهيز محرك التحميل…';
const OFFLINE = {
  code: 'update_failed',
  message: 'تعذر تحديث محرك التحميل.',
  details: 'download SHA2-256SUMS: Error resolving “github.com”: Name or service not known',
};

startEachTestWithConsent();

async function start(handlers: Parameters<typeof installShell>[0] = {}) {
  const shell = installShell(handlers);
  render(<App />);
  await settle();
  return shell;
}

const automaticCalls = (shell: ReturnType<typeof installShell>) =>
  shell.callsOf('update_engine').filter((args) => args.automatic === true);
const field = () => screen.getByLabelText('رابط الفيديو') as HTMLInputElement;

async function submit(): Promise<void> {
  fireEvent.input(field(), { target: { value: LINK } });
  await settle();
  fireEvent.submit(field().form!);
  await settle();
}

async function click(name: string | RegExp): Promise<void> {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
}

describe('first start', () => {
  it('prepares the engine once the notice is accepted, with the percentage, and a waiting link then reads', async () => {
    localStorage.removeItem('tovra:consent');
    const update = deferred<unknown>();
    const shell = await start({ update_engine: () => update.promise, get_video_info: () => VIDEO });
    expect(shell.callsOf('update_engine')).toHaveLength(0);

    await click('أوافق وأتابع');
    expect(automaticCalls(shell)).toHaveLength(1);
    act(() => shell.emit('engine-update-progress', { stage: 'downloading', downloaded: 15_000_000, total: 35_000_000 }));
    await settle();
    expect(screen.getByRole('status').textContent).toBe(`${PREPARING}42٪`);

    // The form stays usable; the read waits for the new engine instead of failing with the old one.
    expect(field().disabled).toBe(false);
    await submit();
    expect(shell.callsOf('get_video_info')).toHaveLength(0);

    update.resolve({ outcome: 'installed', version: '2026.11.30' });
    await settle();
    expect(shell.callsOf('get_video_info')).toStrictEqual([{ url: LINK, signInBrowser: null }]);
    expect(screen.getByText('تم تحديث محرك التحميل إلى', { exact: false }).textContent).toBe(
      'تم تحديث محرك التحميل إلى 2026.11.30',
    );
    await click('الإعدادات');
    expect(screen.getByText('yt-dlp 2026.11.30')).toBeTruthy();
  });

  it('takes the focus to say how it goes while the user waits, and never from a link being typed', async () => {
    localStorage.removeItem('tovra:consent');
    const first = deferred<unknown>();
    const shell = await start({ update_engine: () => first.promise });
    await click('أوافق وأتابع');
    expect(document.activeElement).toBe(field());
    act(() => shell.emit('engine-update-progress', { stage: 'checking', downloaded: 0, total: null }));
    await settle();
    // The empty field is a user waiting: the preparation, then its outcome, are each a new line
    // that takes the focus.
    const preparing = document.activeElement!;
    expect(preparing.getAttribute('role')).toBe('status');
    expect(preparing.textContent).toBe(PREPARING);
    // The outcome has the focus already in the redraw that removes the preparing line.
    const removal = focusAtRemoval(preparing);
    first.resolve({ outcome: 'installed', version: '2026.11.30' });
    await redrawnBeforePaint();
    const focusedAtRemoval = removal.stop();
    await settle();
    expect(focusedAtRemoval?.textContent).toBe('تم تحديث محرك التحميل إلى 2026.11.30');
    expect(document.activeElement).not.toBe(preparing);
    expect(document.activeElement!.textContent).toBe('تم تحديث محرك التحميل إلى 2026.11.30');
  });

  it('leaves the focus in a field the user is typing in', async () => {
    localStorage.removeItem('tovra:consent');
    const update = deferred<unknown>();
    const shell = await start({ update_engine: () => update.promise });
    await click('أوافق وأتابع');
    fireEvent.input(field(), { target: { value: LINK } });
    await settle();
    act(() => shell.emit('engine-update-progress', { stage: 'checking', downloaded: 0, total: null }));
    await settle();
    update.reject(OFFLINE);
    await settle();
    expect(screen.getByRole('button', { name: 'إعادة المحاولة' })).toBeTruthy();
    expect(document.activeElement).toBe(field());
  });

  it('says once, naming the cause, that the engine in place is used, and tries again on request', async () => {
    vi.useFakeTimers();
    const shell = await start({
      update_engine: () => {
        throw OFFLINE;
      },
    });
    const line = screen.getByRole('status');
    expect(line.textContent).toContain('لا يوجد اتصال بخادم الإصدارات');
    expect(screen.queryByRole('alert')).toBeNull();

    // The hourly check fails again without a second notice.
    await act(async () => {
      vi.advanceTimersByTime(CHECK_EVERY_MS);
    });
    await settle();
    expect(automaticCalls(shell)).toHaveLength(2);
    expect(screen.getAllByRole('status')).toHaveLength(1);

    await click('إعادة المحاولة');
    expect(automaticCalls(shell)).toHaveLength(3);
    expect(screen.getByRole('status').textContent).toContain('لا يوجد اتصال بخادم الإصدارات');
  });

  it('shows nothing when the check was not due', async () => {
    const shell = await start({ update_engine: () => ({ outcome: 'not_due', version: null }) });
    expect(automaticCalls(shell)).toHaveLength(1);
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('kept current', () => {
  it('holds a due check back while a download runs and makes it when the download ends', async () => {
    vi.useFakeTimers();
    const download = deferred<unknown>();
    const shell = await start({
      update_engine: () => ({ outcome: 'not_due', version: null }),
      get_video_info: () => VIDEO,
      download_video: () => download.promise,
    });
    await submit();
    await click(/تنزيل MP4/);
    const before = automaticCalls(shell).length;
    await act(async () => {
      vi.advanceTimersByTime(CHECK_EVERY_MS * 3);
    });
    await settle();
    expect(automaticCalls(shell)).toHaveLength(before);

    download.resolve({ filePath: '/tmp/a.mp4' });
    await settle();
    expect(automaticCalls(shell)).toHaveLength(before + 1);
  });

  it('makes no update call of its own over a whole run when switched off', async () => {
    vi.useFakeTimers();
    localStorage.setItem('tovra:autoUpdate', 'false');
    const shell = await start({ get_video_info: () => VIDEO, download_video: () => ({ filePath: '/tmp/a.mp4' }) });
    await submit();
    await click(/تنزيل MP4/);
    await act(async () => {
      vi.advanceTimersByTime(CHECK_EVERY_MS * 48);
    });
    await settle();
    expect(shell.callsOf('update_engine')).toHaveLength(0);
  });

  it('stores the setting, on by default, and starts checking when it is switched back on', async () => {
    const shell = await start({ update_engine: () => ({ outcome: 'unchanged', version: STATUS.engineVersion }) });
    await click('الإعدادات');
    const toggle = screen.getByRole('checkbox', { name: /تحديث المحرك تلقائيًا/ }) as HTMLInputElement;
    expect(toggle.checked).toBe(true);
    fireEvent.click(toggle);
    await settle();
    expect(localStorage.getItem('tovra:autoUpdate')).toBe('false');
    fireEvent.click(toggle);
    await settle();
    expect(localStorage.getItem('tovra:autoUpdate')).toBe('true');
    expect(automaticCalls(shell)).toHaveLength(2);
    expect(screen.getByText(/ملفات الإصدار الرسمية لمحرك التحميل yt-dlp على GitHub/)).toBeTruthy();
  });
});

describe('the update card', () => {
  it('shows the stage and the percentage of the button update', async () => {
    localStorage.setItem('tovra:autoUpdate', 'false');
    const update = deferred<string>();
    const shell = await start({ update_engine: () => update.promise });
    await click('الإعدادات');
    await click('تحديث محرك التحميل');
    act(() => shell.emit('engine-update-progress', { stage: 'checking', downloaded: 0, total: null }));
    await settle();
    expect(screen.getByText('التحقق من أحدث إصدار')).toBeTruthy();
    act(() => shell.emit('engine-update-progress', { stage: 'downloading', downloaded: 2_097_152, total: null }));
    await settle();
    expect(screen.getByText('تنزيل المحرك 2.0 MB')).toBeTruthy();
    act(() => shell.emit('engine-update-progress', { stage: 'downloading', downloaded: 50, total: 100 }));
    await settle();
    expect(screen.getByText('تنزيل المحرك 50٪')).toBeTruthy();
    update.resolve('2026.11.30');
    await settle();
    expect(screen.queryByText(/تنزيل المحرك/)).toBeNull();
  });
});

describe('an old engine', () => {
  const failing = (code: string) => () => {
    throw { code, message: 'تعذر الحصول على معلومات الفيديو.', details: 'ERROR: x' };
  };
  it.each([
    { age: 90, code: 'metadata_failed', named: true },
    { age: 61, code: 'unavailable', named: true },
    { age: 60, code: 'metadata_failed', named: false },
    { age: null, code: 'metadata_failed', named: false },
    { age: 400, code: 'invalid_url', named: false },
  ])('age $age with $code: the age named is $named', async ({ age, code, named }) => {
    localStorage.setItem('tovra:autoUpdate', 'false');
    await start({ get_app_status: () => ({ ...STATUS, engineAgeDays: age }), get_video_info: failing(code) });
    await submit();
    const line = screen.queryByText(/عمر محرك التحميل/);
    expect(line?.textContent ?? null).toBe(named ? `عمر محرك التحميل ${age} يومًا، وتحديثه يحل هذه المشكلة عادةً.` : null);
    expect(screen.queryByRole('button', { name: 'تحديث المحرك' }) !== null).toBe(named);
  });
});
