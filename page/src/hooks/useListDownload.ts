import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import { normalizeError } from '../errors';
import type { Enqueued, ShownList } from '../lists';
import { type ListDownload, listRequests } from '../listRequests';
import { enqueuedText } from '../listWords';

export interface ListDownloadState {
  /** The folder the files go to, as the backend names it; the chosen folder while it is not known. */
  folder: string;
  /** What the last press came to, or why it failed; null before. */
  result: string | null;
  sending: boolean;
  /** How many presses have been answered. */
  sent: number;
  send(chosen: ReadonlySet<string>, download: Omit<ListDownload, 'outputDir'>): Promise<void>;
}

/**
 * The list's folder and its one enqueue_downloads call. The list's own folder is named by the
 * backend, by its file-name rules, and made only when the download is asked for.
 */
export function useListDownload(list: ShownList, parent: string, ownFolder: boolean): ListDownloadState {
  const [named, setNamed] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(0);
  useEffect(() => {
    setNamed(null);
    if (!ownFolder || parent === '') return;
    let current = true;
    invoke<string>('list_folder', { parent, name: list.title }).then(
      (path) => current && setNamed(path),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [parent, ownFolder, list.title]);

  const send = async (chosen: ReadonlySet<string>, download: Omit<ListDownload, 'outputDir'>): Promise<void> => {
    if (sending) return;
    setSending(true);
    try {
      const outputDir = ownFolder
        ? await invoke<string>('list_folder', { parent, name: list.title, create: true })
        : parent;
      const requests = listRequests(list, chosen, { ...download, outputDir });
      setResult(enqueuedText(await invoke<Enqueued>('enqueue_downloads', { requests })));
    } catch (reason) {
      setResult(normalizeError(reason).message);
    } finally {
      setSent((n) => n + 1);
      setSending(false);
    }
  };

  return { folder: ownFolder ? (named ?? `${parent}/${list.title}`) : parent, result, sending, sent, send };
}
