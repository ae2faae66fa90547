// The list view's code is fetched the first time a list is looked up; a list waits for it, so
// that its card is drawn with the list.

import { laterModule } from './laterModule';

const listView = laterModule(() => import('./cards/ListCard'));

export const loadListView = listView.load;
export const loadedListView = listView.loaded;
