import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../src/App';
import { SAY_GAP_MS } from '../src/hooks/useQueue';
import {
  changeWords,
  itemStateText,
  leftFigures,
  queuePlace,
  readQueue,
  type QueueSnapshot,
} from '../src/queue';
import { installShell, settle, startEachTestWithConsent } from './fakeBridge';

startEachTestWithConsent();

type Wire = Record<string, unknown>;

/** An item as the backend sends it. */
function item(id: number, state: string, extra: Wire = {}, request: Wire = {}): Wire {
  return {
    id,
    state,
    request: { title: `فيديو ${id}`, audioOnly: false, outputDir: '/d', url: `https://youtu.be/v${id}`, ...request },
    progress: null,
    filePath: null,
    error: null,
    reason: null,
    ...extra,
  };
}

function wire(items: Wire[], extra: Wire = {}): Wire {
  return { paused: false, pauseReason: null, items, overall: { bytesLeft: null, secondsLeft: null }, ...extra };
}

const snapshot = (items: Wire[], extra: Wire = {}): QueueSnapshot => readQueue(wire(items, extra))!;
const FAILED = { code: 'network', message: 'انقطع الاتصال.' };

describe('reading the queue', () => {
  it.each<[string, unknown, number | null]>([
    ['no object', 'queue', null],
    ['null', null, null],
    ['no items', {}, 0],
    ['items that are no list', { items: { 0: item(1, 'done') } }, 0],
    ['items without an id or a known state', { items: [{ state: 'done' }, item(2, 'exploded'), 7, null] }, 0],
    ['an item without its request or progress', { items: [{ id: 4, state: 'running', progress: 'x' }] }, 1],
    ['an id twice', { items: [item(5, 'done'), item(5, 'waiting')] }, 1],
  ])('%s', (_, payload, kept) => {
    const read = readQueue(payload);
    expect(read === null ? null : read.items.length).toBe(kept);
  });

  it('counts by itself and takes only finite estimates from the backend', () => {
    const read = snapshot([item(1, 'done'), item(2, 'running'), item(3, 'waiting')], {
      overall: { bytesLeft: 'lots', secondsLeft: Number.POSITIVE_INFINITY, done: 99 },
    });
    expect(read.overall).toMatchObject({ total: 3, done: 1, running: 1, waiting: 1, position: 2, ended: false });
    expect(read.overall.bytesLeft).toBeNull();
    expect(read.overall.secondsLeft).toBeNull();
  });

  it('keeps the object of an item that did not change, and only that one', () => {
    const before = snapshot([item(1, 'done'), item(2, 'running', { progress: { stage: 'downloading_video', percent: 5 } })]);
    const after = readQueue(
      wire([item(1, 'done'), item(2, 'running', { progress: { stage: 'downloading_video', percent: 6 } })]),
      before.items,
    )!;
    expect(after.items[0]).toBe(before.items[0]);
    expect(after.items[1]).not.toBe(before.items[1]);
  });
});

describe('the words of the queue', () => {
  it.each<[string, Wire, string]>([
    ['waiting', item(1, 'waiting'), 'في الانتظار'],
    ['running, by its stage', item(1, 'running', { progress: { stage: 'downloading_audio' } }), 'يتم تحميل الصوت'],
    ['running the sound alone', item(1, 'running', { progress: { stage: 'merging' } }, { audioOnly: true }), 'تحويل الصوت إلى M4A'],
    ['running, no figures yet', item(1, 'running'), 'قيد التنزيل'],
    ['done', item(1, 'done'), 'تم'],
    ['failed, by its message', item(1, 'failed', { error: FAILED }), 'انقطع الاتصال.'],
    ['already in the folder', item(1, 'skipped', { reason: 'exists' }), 'موجود مسبقًا'],
    ['unavailable by the listing', item(1, 'skipped', { reason: 'unavailable' }, { unavailableReason: 'فيديو خاص' }), 'غير متاح: فيديو خاص'],
    ['unavailable by the engine', item(1, 'skipped', { reason: 'unavailable', error: FAILED }), 'غير متاح: انقطع الاتصال.'],
  ])('%s', (_, each, words) => {
    expect(itemStateText(snapshot([each]).items[0]!)).toBe(words);
  });

  it('says the place and what is left, short for the eye and in words for the ear', () => {
    const items = [item(1, 'done'), item(2, 'done'), item(3, 'running'), ...Array.from({ length: 9 }, (_, i) => item(i + 4, 'waiting'))];
    const running = snapshot(items, { overall: { bytesLeft: 5 * 1024 * 1024, secondsLeft: 125 } }).overall;
    expect(queuePlace(running)).toBe('3 من 12');
    expect(leftFigures(running)).toStrictEqual({ shown: '5.0 MB · 2:05', heard: 'المتبقي 5.0 ميغابايت ونحو دقيقتان و5 ثوانٍ' });
    const paused = snapshot([item(1, 'done'), item(2, 'failed'), item(3, 'waiting')]).overall;
    expect(queuePlace(paused)).toBe('2 من 3');
    expect(leftFigures(paused)).toBeNull();
  });

  const progress = (percent: number) => ({ progress: { stage: 'downloading_video', percent } });
  it.each<[string, Wire[], Wire[], string[]]>([
    ['the first start', [item(1, 'waiting'), item(2, 'waiting')], [item(1, 'running'), item(2, 'waiting')], ['1 من 2: فيديو 1']],
    ['new figures only', [item(1, 'running', progress(1))], [item(1, 'running', progress(50))], []],
    [
      'an end and the next start in one change',
      [item(1, 'running'), item(2, 'waiting'), item(3, 'waiting')],
      [item(1, 'failed', { error: FAILED }), item(2, 'running'), item(3, 'waiting')],
      ['تعذّر: فيديو 1 — انقطع الاتصال.', '2 من 3: فيديو 2'],
    ],
    [
      'the last end, then the summary',
      [item(1, 'done'), item(2, 'running')],
      [item(1, 'done'), item(2, 'skipped', { reason: 'exists' })],
      ['تم تخطي: فيديو 2 — موجود مسبقًا', 'انتهت قائمة التنزيل: تم 1، تعذّر 0، تم تخطي 1.'],
    ],
    ['a pause, which puts the item back', [item(1, 'running')], [item(1, 'waiting')], []],
    ['a finished item cleared away', [item(1, 'done'), item(2, 'running')], [item(2, 'running')], []],
  ])('%s', (_, before, after, said) => {
    expect(changeWords(snapshot(before), snapshot(after))).toStrictEqual(said);
  });
});

describe('the queue card', () => {
  async function start(first: unknown, handlers: Parameters<typeof installShell>[0] = {}) {
    const shell = installShell({ get_queue: () => first, ...handlers });
    render(<App />);
    await settle();
    return shell;
  }
  const said = () => document.querySelector('.queue-said');
  const card = () => document.querySelector<HTMLElement>('.queue-card');
  async function emit(shell: ReturnType<typeof installShell>, payload: unknown): Promise<void> {
    await act(() => shell.emit('queue_changed', payload));
  }

  it('stays away while the queue is empty or cannot be had', async () => {
    await start(wire([]));
    expect(card()).toBeNull();
    cleanup();
    const shell = await start(null, {
      get_queue: () => {
        throw { code: 'busy', message: 'التطبيق مشغول حاليًا.' };
      },
    });
    expect(card()).toBeNull();
    await emit(shell, 'garbage');
    expect(card()).toBeNull();
  });

  it('says each start and end from a user at rest, with the focus on the words, and the summary at the end', async () => {
    vi.useFakeTimers({ now: 0 });
    const shell = await start(wire([item(1, 'waiting'), item(2, 'waiting')]));
    expect(within(card()!).getByText('0 من 2')).toBeTruthy();
    await emit(shell, wire([item(1, 'running', { progress: { stage: 'downloading_video', percent: 50 } }), item(2, 'waiting')]));
    expect(said()?.textContent).toBe('1 من 2: فيديو 1');
    expect(document.activeElement).toBe(said());
    expect(within(card()!).getByText('1 من 2')).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'تقدم العنصر الجاري' }).getAttribute('aria-valuenow')).toBe('45');
    // Within the gap: held back, then said together.
    await emit(shell, wire([item(1, 'done', { filePath: '/d/a.mp4' }), item(2, 'running')]));
    await emit(shell, wire([item(1, 'done', { filePath: '/d/a.mp4' }), item(2, 'failed', { error: FAILED })]));
    expect(said()?.textContent).toBe('1 من 2: فيديو 1');
    await act(() => {
      vi.advanceTimersByTime(SAY_GAP_MS);
    });
    expect(said()?.textContent).toBe(
      'تم: فيديو 1. 2 من 2: فيديو 2. تعذّر: فيديو 2 — انقطع الاتصال. انتهت قائمة التنزيل: تم 1، تعذّر 1، تم تخطي 0.',
    );
    expect(document.activeElement).toBe(said());
    fireEvent.click(screen.getByRole('button', { name: 'إعادة محاولة الفاشلة' }));
    fireEvent.click(screen.getByRole('button', { name: 'مسح المنتهية' }));
    fireEvent.click(screen.getByRole('button', { name: 'فتح الملف: فيديو 1' }));
    expect(shell.calls.slice(-3)).toStrictEqual([
      ['retry_queue_item', { id: 2 }],
      ['clear_finished_queue', {}],
      ['open_file', { path: '/d/a.mp4' }],
    ]);
    // Cleared: the card goes, and the focus goes on to the link field rather than nowhere.
    expect(document.activeElement).toBe(screen.getByLabelText('رابط الفيديو'));
    await emit(shell, wire([]));
    expect(card()).toBeNull();
  });

  it('gives a long line the time a voice takes to say it before the next', async () => {
    vi.useFakeTimers({ now: 0 });
    const long = 'ع'.repeat(100);
    const shell = await start(wire([item(1, 'waiting', {}, { title: long }), item(2, 'waiting')]));
    await emit(shell, wire([item(1, 'running', {}, { title: long }), item(2, 'waiting')]));
    await emit(shell, wire([item(1, 'done', {}, { title: long }), item(2, 'running')]));
    await act(() => {
      vi.advanceTimersByTime(SAY_GAP_MS * 3);
    });
    expect(said()?.textContent).toBe(`1 من 2: ${long}`);
    await act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(said()?.textContent).toBe(`تم: ${long}. 2 من 2: فيديو 2`);
  });

  it('never takes the focus from a user typing a link or walking the list', async () => {
    const shell = await start(wire([item(1, 'waiting'), item(2, 'waiting')]));
    const field = screen.getByLabelText('رابط الفيديو') as HTMLInputElement;
    fireEvent.input(field, { target: { value: 'https://you' } });
    field.focus();
    await emit(shell, wire([item(1, 'running'), item(2, 'waiting')]));
    expect(said()?.textContent).toBe('1 من 2: فيديو 1');
    expect(document.activeElement).toBe(field);
  });

  it('sends each item its own command and hands the pause button on to resume', async () => {
    const shell = await start(wire([item(1, 'running'), item(2, 'waiting'), item(3, 'skipped', { reason: 'exists' })]));
    fireEvent.click(screen.getByRole('button', { name: 'إلغاء: فيديو 2' }));
    fireEvent.click(screen.getByRole('button', { name: 'إعادة المحاولة: فيديو 3' }));
    const pause = screen.getByRole('button', { name: 'إيقاف مؤقت' });
    pause.focus();
    fireEvent.click(pause);
    await emit(shell, wire([item(1, 'waiting'), item(2, 'waiting'), item(3, 'skipped', { reason: 'exists' })], { paused: true }));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'استئناف' }));
    fireEvent.click(screen.getByRole('button', { name: 'استئناف' }));
    expect(shell.calls.filter(([command]) => command.includes('queue')).slice(-4)).toStrictEqual([
      ['cancel_queue_item', { id: 2 }],
      ['retry_queue_item', { id: 3 }],
      ['pause_queue', {}],
      ['resume_queue', {}],
    ]);
  });

  it.each<[string, Wire, string]>([
    ['a kept queue comes back paused', {}, 'استُعيدت قائمة التنزيل متوقفة مؤقتًا. اضغط «استئناف» لمتابعتها.'],
    [
      'a queue stopped by a full disk',
      { pauseReason: { code: 'no_space', message: 'لا توجد مساحة كافية.' } },
      'توقفت قائمة التنزيل: لا توجد مساحة كافية. حرّر مساحة على القرص أو اختر مجلدًا آخر للحفظ.',
    ],
  ])('%s: said at start, with the way on', async (_, extra, words) => {
    await start(wire([item(1, 'waiting')], { paused: true, ...extra }));
    expect(said()?.textContent).toBe(words);
    expect(screen.getByRole('button', { name: 'استئناف' })).toBeTruthy();
  });

  it('moves the waiting items to a folder chosen after a full disk, and only once they are all added', async () => {
    const enqueued: unknown[] = [];
    const shell = await start(
      wire([item(1, 'done'), item(2, 'waiting', {}, { fileNumber: null, quality: 720 })], {
        paused: true,
        pauseReason: { code: 'no_space', message: 'لا توجد مساحة كافية.' },
      }),
      {
        choose_download_dir: () => '/big',
        enqueue_downloads: (args) => {
          enqueued.push(args);
          return { added: [9], duplicates: [], refused: [] };
        },
      },
    );
    fireEvent.click(screen.getByRole('button', { name: 'تغيير المجلد' }));
    await settle();
    expect(enqueued).toStrictEqual([
      { requests: [{ title: 'فيديو 2', audioOnly: false, outputDir: '/big', url: 'https://youtu.be/v2', quality: 720 }] },
    ]);
    expect(shell.calls.slice(-2)).toStrictEqual([
      ['cancel_queue_item', { id: 2 }],
      ['resume_queue', {}],
    ]);
  });

  it('says a queue file set aside once, and survives hostile events', async () => {
    const shell = await start({ ...wire([]), fileProblem: { keptAs: '/x/queue.json.broken-1', reason: 'not JSON' } });
    expect(said()?.textContent).toBe('تعذرت قراءة ملف قائمة التنزيل فنُقل جانبًا، وبدأت القائمة فارغة.');
    await emit(shell, { items: [{ id: 1 }, { id: 'x', state: 'done' }, item(2, 'running', { progress: { stage: 7 } })] });
    expect(within(card()!).getByText('1 من 1')).toBeTruthy();
    const many = Array.from({ length: 10000 }, (_, i) => item(i + 1, i === 0 ? 'running' : 'waiting'));
    await emit(shell, wire(many));
    expect(within(card()!).getByText('1 من 10000')).toBeTruthy();
    // A long list waits behind its button, then comes a hundred rows at a time.
    expect(document.querySelectorAll('.queue-item')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'العناصر (10000)' }));
    expect(document.querySelectorAll('.queue-item')).toHaveLength(100);
    fireEvent.click(screen.getByRole('button', { name: 'عرض 100 أخرى من 9900' }));
    expect(document.querySelectorAll('.queue-item')).toHaveLength(200);
    fireEvent.click(screen.getByRole('button', { name: 'إلغاء العنصر الجاري' }));
    expect(shell.callsOf('cancel_queue_item')).toStrictEqual([{ id: 1 }]);
  });
});
