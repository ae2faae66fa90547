#pragma once

// The web context the page runs in and the view that shows it.

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

// Local storage under $XDG_DATA_HOME/tovra and the cache under $XDG_CACHE_HOME/tovra, so the
// page's settings survive restarts; the page scheme is registered. Owned by the caller.
WebKitWebContext* create_web_context();

// A floating view (the window takes it) showing nothing yet.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                               bool controlled_by_automation);

}  // namespace tovra::window
