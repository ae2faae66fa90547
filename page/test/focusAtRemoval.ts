/**
 * Watches the page until `gone` (the element, or the one a selector matches) is removed, and keeps what had the focus as
 * that redraw was done: a screen reader handling the removal of what held its focus takes that
 * element as the new focus, and says it only if it is already focused then.
 */
export function focusAtRemoval(gone: string | Element): { stop(): Element | null | undefined } {
  const present = () => (typeof gone === 'string' ? document.querySelector(gone) !== null : gone.isConnected);
  let focused: Element | null | undefined;
  let seen = false;
  const watch = new MutationObserver(() => {
    if (present() || seen) return;
    seen = true;
    focused = document.activeElement;
  });
  watch.observe(document.body, { childList: true, subtree: true });
  return {
    stop() {
      watch.disconnect();
      return focused;
    },
  };
}

/**
 * Outside act(): the redraws that a change queues have run, with their layout effects, and no
 * frame has been painted, so nothing that waits for one (an ordinary effect) has run.
 */
export async function redrawnBeforePaint(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}
