#pragma once

// Start-up: builds the window shell, serves the page and turns the GTK main loop until the
// window closes.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace tovra::window {

struct RunOptions {
    // Set only by the automation build: lets WebKitWebDriver drive the window. Called before
    // any view exists; `page_view` holds the window's view once it has been created.
    void (*allow_automation)(WebKitWebContext* context, WebKitWebView* const* page_view) = nullptr;
    // Set only by the automation build: called with the window's view before the page loads.
    void (*watch_page)(WebKitWebView* view) = nullptr;
};

// Returns the process's exit status once the window has closed. When the shell cannot start
// it prints "error while running TOVRA: <description>" and exits with status 101.
int run(const RunOptions& options = {});

}  // namespace tovra::window
