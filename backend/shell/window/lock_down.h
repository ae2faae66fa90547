#pragma once

// What the page may not do: leave its origin, open windows, reload itself through the
// context menu, or open the web inspector.

typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

void lock_down(WebKitWebView* view);

}  // namespace tovra::window
