import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

/**
 * Moves keyboard focus to the element once it appears. Screen readers in WebKitGTK do not read
 * live regions, and when the focused control is removed with the content it belonged to, they drop
 * what comes next; focus on the new content is what gets it spoken. Cards and views put it on their
 * heading, which carries tabindex="-1" so that it can take focus without joining the Tab order.
 */
export function useFocusOnShow<T extends HTMLElement>(enabled = true): RefObject<T | null> {
  const target = useRef<T>(null);
  useEffect(() => {
    if (enabled) target.current?.focus();
  }, []);
  return target;
}
