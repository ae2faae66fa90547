// The views the first screen does not show, fetched together as one script once the page is up.
export { AboutView } from './AboutView';
export { SettingsView } from './SettingsView';
