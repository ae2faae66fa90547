// The backend's download queue as the page reads it, and the words it is shown and heard in.
// Every payload is read defensively: an event with a member missing or of the wrong type, or with
// tens of thousands of items, must leave the page standing.
import { guidanceFor } from './errorHints';
import { normalizeError } from './errors';
import { formatDuration, formatSize, stageLabel } from './format';
import { spokenDuration, spokenSize } from './spoken';
import type { DownloadProgress, ErrorRecord } from './types';

export type ItemState = 'waiting' | 'running' | 'done' | 'failed' | 'skipped';

export interface QueueItem {
  id: number;
  title: string;
  audioOnly: boolean;
  state: ItemState;
  progress: DownloadProgress | null;
  filePath: string | null;
  error: ErrorRecord | null;
  /** "exists" or "unavailable" for a skipped item. */
  reason: string | null;
  /** The listing's word that the entry cannot be had. */
  unavailableReason: string | null;
  /** The request as the backend holds it, sent back as it is when the item moves folder. */
  request: Record<string, unknown>;
}

export interface QueueTotals {
  total: number;
  waiting: number;
  running: number;
  done: number;
  failed: number;
  skipped: number;
  /** The running item's place among all, from 1. */
  position: number | null;
  bytesLeft: number | null;
  secondsLeft: number | null;
  ended: boolean;
}

export interface QueueSnapshot {
  paused: boolean;
  pauseReason: ErrorRecord | null;
  items: QueueItem[];
  overall: QueueTotals;
}

const STATES: readonly string[] = ['waiting', 'running', 'done', 'failed', 'skipped'];

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;
const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const count = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;

function readItem(value: unknown): QueueItem | null {
  if (!isObject(value) || typeof value.id !== 'number' || !STATES.includes(value.state as string)) return null;
  const request = isObject(value.request) ? value.request : {};
  return {
    id: value.id,
    title: text(request.title) ?? '',
    audioOnly: request.audioOnly === true,
    state: value.state as ItemState,
    progress: isObject(value.progress) && typeof value.progress.stage === 'string' ? (value.progress as unknown as DownloadProgress) : null,
    filePath: text(value.filePath),
    error: isObject(value.error) ? normalizeError(value.error) : null,
    reason: text(value.reason),
    unavailableReason: text(request.unavailableReason),
    request,
  };
}

// An item that has not changed keeps its object, so that its row is not drawn again: a running
// item's figures arrive four times a second with the whole queue around them.
function same(a: QueueItem, b: QueueItem): boolean {
  return (
    a.state === b.state &&
    a.title === b.title &&
    a.progress?.stage === b.progress?.stage &&
    a.progress?.percent === b.progress?.percent &&
    a.filePath === b.filePath &&
    a.error?.message === b.error?.message &&
    a.reason === b.reason
  );
}

/** The queue in a payload, items read against the ones shown before; null for what is no queue. */
export function readQueue(payload: unknown, before: readonly QueueItem[] = []): QueueSnapshot | null {
  if (!isObject(payload)) return null;
  const known = new Map(before.map((item) => [item.id, item]));
  const items: QueueItem[] = [];
  const totals: QueueTotals = {
    total: 0,
    waiting: 0,
    running: 0,
    done: 0,
    failed: 0,
    skipped: 0,
    position: null,
    bytesLeft: null,
    secondsLeft: null,
    ended: false,
  };
  const seen = new Set<number>();
  if (Array.isArray(payload.items)) {
    for (const each of payload.items) {
      const item = readItem(each);
      // An id twice would be two rows under one key: the first one stands.
      if (!item || seen.has(item.id)) continue;
      seen.add(item.id);
      const old = known.get(item.id);
      items.push(old && same(old, item) ? old : item);
      totals[item.state] += 1;
      if (item.state === 'running') totals.position = items.length;
    }
  }
  // The counts are the page's own, of the items it shows; the estimates only the backend has.
  const overall = isObject(payload.overall) ? payload.overall : {};
  totals.total = items.length;
  totals.bytesLeft = count(overall.bytesLeft);
  totals.secondsLeft = count(overall.secondsLeft);
  totals.ended = items.length > 0 && totals.waiting === 0 && totals.running === 0;
  return {
    paused: payload.paused === true,
    pauseReason: isObject(payload.pauseReason) ? normalizeError(payload.pauseReason) : null,
    items,
    overall: totals,
  };
}

/** "3 من 12": the running item's place, or how far the queue has got while none runs. */
export function queuePlace(overall: QueueTotals): string {
  const place = overall.position ?? overall.done + overall.failed + overall.skipped;
  return `${place} من ${overall.total}`;
}

/** What is left, short for the eye and in words for the ear; null when nothing is known. */
export function leftFigures(overall: QueueTotals): { shown: string; heard: string } | null {
  const bytes = overall.bytesLeft ? formatSize(overall.bytesLeft) : null;
  const time = overall.secondsLeft ? formatDuration(overall.secondsLeft) : null;
  if (!bytes && !time) return null;
  const seconds = spokenDuration(overall.secondsLeft);
  return {
    shown: [bytes, time].filter(Boolean).join(' · '),
    heard: `المتبقي ${[bytes && spokenSize(bytes), seconds && `نحو ${seconds}`].filter(Boolean).join(' و')}`,
  };
}

export const EXISTS_TEXT = 'موجود مسبقًا';

/** An item's state in words: its stage while it runs, its error once it failed, why it was skipped. */
export function itemStateText(item: QueueItem): string {
  switch (item.state) {
    case 'waiting':
      return 'في الانتظار';
    case 'running':
      return stageLabel(item.progress?.stage, item.audioOnly) || 'قيد التنزيل';
    case 'done':
      return 'تم';
    case 'failed':
      return item.error?.message ?? 'تعذّر التنزيل';
    case 'skipped':
      return item.reason === 'exists'
        ? EXISTS_TEXT
        : `غير متاح${item.unavailableReason || item.error ? `: ${item.unavailableReason || item.error!.message}` : ''}`;
  }
}

const untitled = (item: QueueItem): string => item.title || `العنصر ${item.id}`;

/** What is said as an item starts: "2 من 12: TITLE". */
export function startedWords(item: QueueItem, place: number, total: number): string {
  return `${place} من ${total}: ${untitled(item)}`;
}

/** What is said as an item ends: "تم: TITLE", "تعذّر: TITLE — reason", "تم تخطي: TITLE — reason". */
export function endedWords(item: QueueItem): string | null {
  if (item.state === 'done') return `تم: ${untitled(item)}`;
  if (item.state === 'failed') return `تعذّر: ${untitled(item)} — ${itemStateText(item)}`;
  if (item.state === 'skipped') return `تم تخطي: ${untitled(item)} — ${itemStateText(item)}`;
  return null;
}

/** The end of the queue in one sentence. */
export function summaryWords(overall: QueueTotals): string {
  return `انتهت قائمة التنزيل: تم ${overall.done}، تعذّر ${overall.failed}، تم تخطي ${overall.skipped}.`;
}

/**
 * What changed between two snapshots, in the order it happened: the items that ended, the one that
 * started, then the end of the whole queue. A change to a running item's figures says nothing.
 */
export function changeWords(before: QueueSnapshot, after: QueueSnapshot): string[] {
  const was = new Map(before.items.map((item) => [item.id, item.state]));
  const said: string[] = [];
  let started: string | null = null;
  after.items.forEach((item, index) => {
    const old = was.get(item.id);
    if (old === item.state) return;
    if (item.state === 'running') started = startedWords(item, index + 1, after.items.length);
    else {
      const words = endedWords(item);
      if (words) said.push(words);
    }
  });
  if (started) said.push(started);
  if (after.overall.ended && !before.overall.ended) {
    said.push(summaryWords(after.overall));
  }
  return said;
}

export const FILE_PROBLEM_TEXT = 'تعذرت قراءة ملف قائمة التنزيل فنُقل جانبًا، وبدأت القائمة فارغة.';
export const RESTORED_TEXT = 'استُعيدت قائمة التنزيل متوقفة مؤقتًا. اضغط «استئناف» لمتابعتها.';

/** Why the queue stopped by itself, with what to do about it. */
export function pauseWords(reason: ErrorRecord): string {
  const hint = guidanceFor(reason).hint;
  return `توقفت قائمة التنزيل: ${reason.message}${hint ? ` ${hint}` : ''}`;
}
