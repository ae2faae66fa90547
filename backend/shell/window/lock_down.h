#pragma once

// What the page may not do: leave its origin, open windows, reload itself through the
// context menu, or open the web inspector.

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

void lock_down(WebKitWebView* view);

// Keeps only the entries that edit or copy text, without stray separators. True when nothing
// is left, so no menu is shown at all.
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace tovra::window
