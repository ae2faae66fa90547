import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';

// One hook per moment the focus moves at; both move it once, when the element first appears.
function focusOnShowWhen(when: typeof useEffect) {
  return function focusOnShow<T extends HTMLElement>(enabled = true): RefObject<T | null> {
    const target = useRef<T>(null);
    when(() => {
      if (enabled) target.current?.focus();
    }, []);
    return target;
  };
}

/**
 * Moves keyboard focus to the element once it appears: what a screen reader says when the state
 * changes. In WebKitGTK, Orca reads no live region and says nothing of a change to the name or
 * description of what is focused; only the focus arriving on a new element is spoken. So each
 * card and view is an article named by its heading and described by its content, and takes the
 * focus itself; a new stage is a new card. An article, because it is the one form both Orca 43
 * (Debian 12) and Orca 48 (Debian 13) say by name and then description, once: Orca 43 passes over
 * a focused heading, and Orca 48 leaves out a region's name when the element focused before it
 * is gone, as it is when one card replaces another.
 *
 * The focus moves in the same task as the change that drew the element. Orca 48, handling the
 * removal of what had the focus, takes the element focused by then as the new focus, and says it
 * only if the web view already reports it focused; a focus a frame later would find itself
 * taken already, and be said by nobody.
 */
export const useFocusOnShow = focusOnShowWhen(useLayoutEffect);

/**
 * The same for a text field, whose focus waits until it has been drawn: focused before the web
 * view has made it known, it reports its caret first, and Orca 43 takes that for the focus
 * without a word.
 */
export const useFocusFieldOnShow = focusOnShowWhen(useEffect);
