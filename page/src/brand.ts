// The developer's identity as the page shows it; the backend holds the profile address it opens.
export const DEVELOPER_CREDIT = 'Developed by TOVRA Team';
export const PROFILE_HANDLE = '@tovra_app';
export const PROFILE_URL = 'https://x.com/tovra_app';
export const PROFILE_LABEL = 'فتح حساب المطور على منصة X';
