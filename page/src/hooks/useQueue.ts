import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke, invokeQuietly, listen } from '../bridge';
import {
  changeWords,
  FILE_PROBLEM_TEXT,
  pauseWords,
  type QueueSnapshot,
  readQueue,
  RESTORED_TEXT,
} from '../queue';

/** Words to be heard: a new number for each, so that each is a new element that takes the focus. */
export interface Said {
  seq: number;
  text: string;
}

export interface QueueControls {
  /** Null until the backend has answered, and for good when another instance runs the queue. */
  queue: QueueSnapshot | null;
  said: Said | null;
  /** The queue came back from the last run paused and has not been resumed since. */
  restored: boolean;
  cancel(id: number): void;
  retry(id: number): void;
  pause(): void;
  resume(): void;
  retryFailed(): void;
  clearFinished(): void;
  /** Sends the waiting items to another folder: the queue's way out of a folder that failed them. */
  moveWaiting(folder: string): Promise<void>;
}

/**
 * The least time between two things said, and the time a voice takes for each character of a long
 * line. Orca drops what it was about to say, or cuts it off, when the next focus arrives (with no
 * gap, Orca 43 said two or three of six lines that came within a second), so what happens meanwhile
 * (an item's end and the next one's start, a burst of items skipped) is said together afterwards.
 */
export const SAY_GAP_MS = 1500;
const MS_PER_CHARACTER = 60;

export function useQueue(): QueueControls {
  const [queue, setQueue] = useState<QueueSnapshot | null>(null);
  const [said, setSaid] = useState<Said | null>(null);
  const [restored, setRestored] = useState(false);
  const now = useRef<QueueSnapshot | null>(null);
  const pending = useRef<string[]>([]);
  const quietAt = useRef(-Infinity);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const flush = (): void => {
    timer.current = undefined;
    if (pending.current.length === 0) return;
    // One sentence each, however each one ends.
    const text = pending.current
      .map((words, at, all) => (at === all.length - 1 || /[.!؟]$/.test(words) ? words : `${words}.`))
      .join(' ');
    pending.current = [];
    quietAt.current = Date.now() + Math.max(SAY_GAP_MS, text.length * MS_PER_CHARACTER);
    setSaid((was) => ({ seq: (was?.seq ?? 0) + 1, text }));
  };
  const say = (words: readonly string[]): void => {
    if (words.length === 0) return;
    pending.current.push(...words);
    if (timer.current !== undefined) return;
    const wait = quietAt.current - Date.now();
    if (wait <= 0) flush();
    else timer.current = setTimeout(flush, wait);
  };

  const take = (payload: unknown): void => {
    const before = now.current;
    const after = readQueue(payload, before?.items);
    if (!after) return;
    now.current = after;
    setQueue(after);
    if (after.items.length === 0) {
      // Nothing left to speak of: the card goes, and what it would still say with it.
      pending.current = [];
      setSaid(null);
    }
    if (!before) return;
    const words = changeWords(before, after);
    if (after.pauseReason && after.pauseReason.message !== before.pauseReason?.message) {
      words.push(pauseWords(after.pauseReason));
    }
    say(words);
  };

  useEffect(() => {
    let live = true;
    const subscription = listen('queue_changed', (payload) => {
      if (live) take(payload);
    });
    subscription.catch(() => undefined);
    invoke<Record<string, unknown> | null>('get_queue').then(
      (answer) => {
        if (!live) return;
        const first = now.current === null ? readQueue(answer) : null;
        const words: string[] = [];
        if (typeof answer === 'object' && answer !== null && answer.fileProblem) words.push(FILE_PROBLEM_TEXT);
        if (first) {
          now.current = first;
          setQueue(first);
          if (first.paused && first.overall.waiting > 0) {
            setRestored(true);
            words.push(first.pauseReason ? pauseWords(first.pauseReason) : RESTORED_TEXT);
          }
        }
        say(words);
      },
      () => undefined,
    );
    return () => {
      live = false;
      clearTimeout(timer.current);
      subscription.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, []);

  const items = (): QueueSnapshot['items'] => now.current?.items ?? [];

  return {
    queue,
    said,
    restored,
    cancel: (id) => invokeQuietly('cancel_queue_item', { id }),
    retry: (id) => invokeQuietly('retry_queue_item', { id }),
    pause: () => invokeQuietly('pause_queue'),
    resume: () => {
      setRestored(false);
      invokeQuietly('resume_queue');
    },
    retryFailed: () => {
      for (const item of items()) if (item.state === 'failed') invokeQuietly('retry_queue_item', { id: item.id });
    },
    clearFinished: () => invokeQuietly('clear_finished_queue'),
    moveWaiting: async (folder) => {
      const waiting = items().filter((item) => item.state === 'waiting');
      // The backend's form of a request, with what it keeps as null left out, as a new request takes it.
      const requests = waiting.map((item) => ({
        ...Object.fromEntries(Object.entries(item.request).filter(([, value]) => value !== null)),
        outputDir: folder,
      }));
      // Added before the old ones go, so that a refusal leaves the items where they were.
      const answer = await invoke<{ added?: unknown[] } | null>('enqueue_downloads', { requests }).catch(() => null);
      if (!answer || !Array.isArray(answer.added) || answer.added.length !== requests.length) return;
      for (const item of waiting) invokeQuietly('cancel_queue_item', { id: item.id });
      setRestored(false);
      invokeQuietly('resume_queue');
    },
  };
}
