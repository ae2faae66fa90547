// Signing in through the user's own browser: the engine reads the browser's sign-in to
// YouTube itself; the page only remembers which browser, by the engine's own name for it.

import type { ErrorRecord } from './types';

export const SIGN_IN_SETTING_ID = 'sign-in-browser';
export const SIGN_IN_TITLE = 'استخدام تسجيل الدخول من المتصفح';

const BROWSER_LABELS: Record<string, string> = {
  firefox: 'Firefox',
  chromium: 'Chromium',
  chrome: 'Google Chrome',
  brave: 'Brave',
  edge: 'Microsoft Edge',
  opera: 'Opera',
  vivaldi: 'Vivaldi',
};

export function browserLabel(name: string): string {
  return BROWSER_LABELS[name] ?? name;
}

/** The restricted error that asks for a sign-in, as opposed to the private-video one. */
const SIGN_IN_MESSAGE = 'يتطلب هذا الفيديو تسجيل الدخول أو تحققًا غير مدعوم.';

/** Errors a sign-in through the browser may get past, or a browser choice that did not work. */
export function offersSignIn(error: ErrorRecord): boolean {
  if (error.code === 'verification_required' || error.code === 'cookies_unavailable') return true;
  // Both restricted errors share the code; only the sign-in one has this way out.
  return error.code === 'restricted' && error.message === SIGN_IN_MESSAGE;
}
