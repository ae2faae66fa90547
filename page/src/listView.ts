// The list view's code is a script of its own, fetched the first time a list is looked up: the
// page's first screen never needs it, and its start-up script stays as small as before.

type ListViewModule = typeof import('./cards/ListCard');

let loaded: ListViewModule | null = null;
let loading: Promise<ListViewModule> | null = null;

/** Fetches the list view's code once; a list waits for it, so that its card is drawn with the list. */
export function loadListView(): Promise<ListViewModule> {
  loading ??= import('./cards/ListCard').then(
    (module) => (loaded = module),
    (reason: unknown) => {
      // Asked again at the next list rather than failing every one after.
      loading = null;
      throw reason;
    },
  );
  return loading;
}

/** The list view's card once its code is in, else null. */
export function loadedListView(): ListViewModule | null {
  return loaded;
}
