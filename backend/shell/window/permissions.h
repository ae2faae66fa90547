#pragma once

// What the page may ask the web view for: reading the clipboard (the paste button), nothing else.

typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

void answer_permission_requests(WebKitWebView* view);

}  // namespace tovra::window
