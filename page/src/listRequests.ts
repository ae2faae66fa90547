// The queue's requests for the entries a list view has checked.

import type { ShownList } from './lists';
import type { ChoiceKey } from './quality';

export interface ListDownload {
  choice: ChoiceKey;
  outputDir: string;
  numbered: boolean;
  signInBrowser: string | null;
  embedMetadata: boolean;
}

/**
 * One request per chosen entry, in the list's order. A numbered file takes its place in the
 * whole list, so that "07 - …" is the list's seventh whatever else was left out.
 */
export function listRequests(list: ShownList, chosen: ReadonlySet<string>, download: ListDownload): object[] {
  const audioOnly = download.choice === 'audio';
  const count = list.entries.length;
  return list.entries.flatMap((entry, index) =>
    entry.available && chosen.has(entry.id)
      ? [
          {
            url: entry.url,
            // A pasted video's title is not known before its download: its file goes under a word.
            title: entry.title === entry.url ? 'فيديو' : entry.title,
            videoId: entry.id,
            ...(audioOnly ? {} : { quality: Number(download.choice) }),
            audioOnly,
            formatIds: null,
            outputDir: download.outputDir,
            estimatedBytes: null,
            signInBrowser: download.signInBrowser,
            embedMetadata: download.embedMetadata,
            subtitles: [],
            ...(download.numbered ? { fileNumber: index + 1, fileCount: count } : {}),
          },
        ]
      : [],
  );
}
