#pragma once

// Lets WebKitWebDriver drive the real window. Linked into tovra-automation only.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

// Before any view exists. A session that asks for a browsing context gets `*page_view`, which
// must have been created as controlled by automation.
void allow_automation(WebKitWebContext* context, WebKitWebView* const* page_view);

}  // namespace tovra::window
