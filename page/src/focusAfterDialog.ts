/**
 * Focuses an element once the window is active again after a native dialog (the folder picker).
 * While the window is inactive, WebKitGTK reports the element as not focused, and Orca 48 drops
 * its focus event; it then stays on the dialog's remains, an unnamed object, until the next Tab.
 */
export function focusAfterDialog(focus: () => void): void {
  if (document.hasFocus()) {
    focus();
    return;
  }
  window.addEventListener('focus', () => focus(), { once: true });
}
