#pragma once

// Lets WebKitWebDriver drive the real window. Linked into tovra-automation only.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

// Before any view exists. A session that asks for a browsing context gets `*page_view`, which
// must have been created as controlled by automation.
void allow_automation(WebKitWebContext* context, WebKitWebView* const* page_view);

// When TOVRA_AUTOMATION_TIMINGS names a file, writes the page's start-up timings to it once the
// page has set its mark for the first complete render: one JSON object with the page's time
// origin ("origin", ms since the epoch), its performance entries ("entries": navigation, paint
// and marks, each as the browser serialises it) and whether a dialog is open ("dialog"). Read
// from the UI process, so that the start it measures runs without WebKit's inspector server,
// which delays the page's document by about 40 ms. Call before the page loads.
void report_page_timings_from_environment(WebKitWebView* view);

// Points the engine update at a test release before any command runs: TOVRA_TEST_RELEASE_URL
// (the folder of SHA2-256SUMS, its signature and the assets) and TOVRA_TEST_RELEASE_KEY (an
// armoured public key file, trusted by its own fingerprint). Both must be set; otherwise the
// update stays with the official release and the shipped key.
void redirect_release_from_environment();

}  // namespace tovra::window
