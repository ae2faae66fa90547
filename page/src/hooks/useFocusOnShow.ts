import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

/**
 * Moves keyboard focus to the element once it appears: what a screen reader says when the state
 * changes. In WebKitGTK, Orca reads no live region and says nothing of a change to the name or
 * description of what is focused; only the focus arriving on a new element is spoken. So each
 * card and view is an article named by its heading and described by its content, and takes the
 * focus itself; a new stage is a new card. An article, because it is the one form both Orca 43
 * (Debian 12) and Orca 48 (Debian 13) say by name and then description, once: Orca 43 passes over
 * a focused heading, and Orca 48 leaves out a region's name when the element focused before it
 * is gone, as it is when one card replaces another.
 */
export function useFocusOnShow<T extends HTMLElement>(enabled = true): RefObject<T | null> {
  const target = useRef<T>(null);
  useEffect(() => {
    if (enabled) target.current?.focus();
  }, []);
  return target;
}
