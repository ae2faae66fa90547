import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

/**
 * Moves keyboard focus to the element once it appears: what a screen reader says when the state
 * changes. WebKitGTK's screen reader (Orca) reads no live region and passes over a focused heading,
 * section or paragraph, and it says nothing of a change to the name or description of what is
 * focused; only the focus arriving on a new element is spoken. So each card is a section named by
 * its heading and described by its content, and takes the focus itself ("landmark" and its name,
 * then the description); a new stage is a new card. A view puts the focus on the text inside its
 * heading, which is said as the heading ("… heading level 1") followed by its description.
 */
export function useFocusOnShow<T extends HTMLElement>(enabled = true): RefObject<T | null> {
  const target = useRef<T>(null);
  useEffect(() => {
    if (enabled) target.current?.focus();
  }, []);
  return target;
}
