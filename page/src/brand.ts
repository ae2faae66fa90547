// The application's identity as the page shows it. The version and the profile address come from
// the build (buildValues.ts), so the page names the same ones the backend reports and opens.
export const APP_NAME = 'TOVRA | توفرا';
export const APP_VERSION = __TOVRA_APP_VERSION__;
export const DEVELOPER_CREDIT = 'تطوير فريق TOVRA';
export const PROFILE_URL = __TOVRA_PROFILE_URL__;
/** The account as its owner writes it: the profile address's last path segment. */
export const PROFILE_HANDLE = `@${PROFILE_URL.replace(/\/+$/, '').split('/').pop() ?? ''}`;
export const PROFILE_LABEL = 'فتح حساب المطور على منصة X';
export const LOGO_SRC = '/tovra-logo.png';
