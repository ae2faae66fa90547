/*
 * Opens the window to outside test drivers through three independent entry points. One lets an
 * automation session take over the existing page view, one writes the page's start-up timings to a
 * file, and one swaps the release source for a test release. The last two read environment
 * variables; the timings do nothing when theirs is missing or empty. The timings run as a chain of
 * callbacks on the view: load finished, script run, result written, with the file path handed
 * along as user data.
 */
#include "shell/window/automation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <webkit2/webkit2.h>

#include "supply/openpgp_key.h"
#include "supply/release_source.h"
#include "shell/window/first_complete_render.h"
#include "shell/window/identity.h"

namespace tovra::window {
namespace {

// The user data is the address of the caller's view pointer, read only when a session asks for a
// view. The view may therefore be created after allow_automation, but the pointer variable has to
// outlive these signals.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer page_view) {
    return *static_cast<WebKitWebView* const*>(page_view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer page_view) {
    unsigned major = 0, minor = 0, micro = 0;
    // Parts the version text lacks keep their zero: "1.4" gives 1, 4, 0.
    std::sscanf(application_version, "%u.%u.%u", &major, &minor, &micro);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, product_name);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), page_view);
}

const std::string read_page_timings = std::string(await_first_complete_render_script) + R"js(
return JSON.stringify({
  origin: performance.timeOrigin,
  entries: performance.getEntries().map((entry) => entry.toJSON()),
  dialog: document.querySelector('[role="dialog"]') !== null,
});
)js";

// Last link of the chain and owner of the path, which it frees whether or not the script or the
// write succeeded.
void on_page_timings(GObject* view, GAsyncResult* result, gpointer path) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::fprintf(stderr, "TOVRA_AUTOMATION_TIMINGS: %s\n", error->message);
        g_error_free(error);
    } else {
        // The script returns the output of JSON.stringify, so this string is already the JSON text
        // to write.
        char* timings = jsc_value_to_string(value);
        if (!g_file_set_contents(static_cast<const char*>(path), timings, -1, &error)) {
            std::fprintf(stderr, "TOVRA_AUTOMATION_TIMINGS: %s\n", error->message);
            g_error_free(error);
        }
        g_free(timings);
        g_object_unref(value);
    }
    g_free(path);
}

// Asked once the page has loaded, which also keeps the question from competing with the document
// being parsed; the page's first load is the one measured.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer path) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Makes the handler run once: on_page_timings frees the path, so a second finished load would
    // use it after that.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), path);
    webkit_web_view_call_async_javascript_function(view, read_page_timings.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_page_timings, path);
}

}  // namespace

void report_page_timings_from_environment(WebKitWebView* view) {
    const char* path = g_getenv("TOVRA_AUTOMATION_TIMINGS");
    if (path == nullptr || *path == '\0') return;
    // The handler runs after this function has returned, so it gets its own copy of the path.
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), g_strdup(path));
}

void allow_automation(WebKitWebContext* context, WebKitWebView* const* page_view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                     const_cast<WebKitWebView**>(page_view));
}

void redirect_release_from_environment() {
    const char* url = g_getenv("TOVRA_TEST_RELEASE_URL");
    const char* key_file = g_getenv("TOVRA_TEST_RELEASE_KEY");
    if (url == nullptr || key_file == nullptr) {
        // Only the update's own tests name a release; every other test stays off the network.
        hold_automatic_updates();
        return;
    }
    gchar* contents = nullptr;
    GError* error = nullptr;
    if (!g_file_get_contents(key_file, &contents, nullptr, &error)) {
        // A test that meant to redirect must not quietly run against the real release.
        std::fprintf(stderr, "TOVRA_TEST_RELEASE_KEY: %s\n", error->message);
        g_error_free(error);
        std::_Exit(2);
    }
    const std::string armored(contents);
    g_free(contents);
    auto packets = dearmor_public_key(armored);
    if (!packets) {
        std::fprintf(stderr, "TOVRA_TEST_RELEASE_KEY: %s\n", packets.error().c_str());
        std::_Exit(2);
    }
    auto fingerprint = primary_key_fingerprint(*packets);
    if (!fingerprint) {
        std::fprintf(stderr, "TOVRA_TEST_RELEASE_KEY: %s\n", fingerprint.error().c_str());
        std::_Exit(2);
    }
    // Starting from the official source keeps any field not replaced below.
    ReleaseSource source = official_release_source();
    source.base_url = url;
    // A base of "releases/v1" becomes "releases/v1/"; one that already ends in a slash stays as it
    // is.
    if (!source.base_url.ends_with('/')) source.base_url += '/';
    source.armored_key = armored;
    // Computed from the same key file, so key and fingerprint always match.
    source.fingerprint = *fingerprint;
    redirect_release_source(std::move(source));
}

}  // namespace tovra::window
