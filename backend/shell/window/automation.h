#pragma once

// Lets WebKitWebDriver drive the real window. Linked into tovra-automation only.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

// Before any view exists. A session that asks for a browsing context gets `*page_view`, which
// must have been created as controlled by automation.
void allow_automation(WebKitWebContext* context, WebKitWebView* const* page_view);

// Points the engine update at a test release before any command runs: TOVRA_TEST_RELEASE_URL
// (the folder of SHA2-256SUMS, its signature and the assets) and TOVRA_TEST_RELEASE_KEY (an
// armoured public key file, trusted by its own fingerprint). Both must be set; otherwise the
// update stays with the official release and the shipped key.
void redirect_release_from_environment();

}  // namespace tovra::window
