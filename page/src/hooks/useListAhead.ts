import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge';
import type { PlaylistInfo } from '../lists';
import type { VideoInfo } from '../types';

export function playlistLink(listId: string): string {
  return `https://www.youtube.com/playlist?list=${listId}`;
}

export interface ListAhead {
  /** How many videos the previewed video's list holds, once it has been listed. */
  count: number | null;
  /** The listing of that link, when it is the list already listed. */
  listingOf(link: string): PlaylistInfo | null;
}

/**
 * Lists the list a previewed video's link carries while the preview is looked at, so that its
 * button can say how many videos it holds and the list opens at once. A listing that fails says
 * nothing here: the button still lists on press, and that listing says why it failed.
 */
export function useListAhead(video: VideoInfo | null, signInBrowser: string | null): ListAhead {
  const [listed, setListed] = useState<PlaylistInfo | null>(null);
  const listId = video?.list && !video.list.error ? video.list.id : null;
  useEffect(() => {
    setListed(null);
    if (listId === null) return undefined;
    let live = true;
    invoke<PlaylistInfo>('get_playlist_info', { url: playlistLink(listId), signInBrowser }).then(
      (info) => live && setListed(info),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [listId]);
  const current = listed && listId !== null && listed.id === listId ? listed : null;
  return {
    // A list past its first 5,000 holds what YouTube says; the rest are what the list view shows.
    count: current ? (current.truncated && current.count ? current.count : current.entries.length) : null,
    listingOf: (link) => (current && link === playlistLink(current.id) ? current : null),
  };
}
