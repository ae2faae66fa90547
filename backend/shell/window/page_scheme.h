#pragma once

// Serves the page files embedded in the executable under the app's own URI scheme.

typedef struct _WebKitWebContext WebKitWebContext;

namespace tovra::window {

// Registers the scheme as secure (local storage and the other secure-context features) and
// CORS-enabled (module scripts load in CORS mode) before any view uses the context.
void register_page_scheme(WebKitWebContext* context);

}  // namespace tovra::window
