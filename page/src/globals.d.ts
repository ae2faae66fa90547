// Filled in at build time from the values the CMake build holds (buildValues.ts).
declare const __TOVRA_APP_VERSION__: string;
declare const __TOVRA_PROFILE_URL__: string;
