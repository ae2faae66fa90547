#include "shell/window/web_view.h"

#include <webkit2/webkit2.h>

#include "shell/window/page_origin.h"
#include "shell/window/page_scheme.h"

namespace tovra::window {
namespace {

// A crashed web process leaves an empty window; the page can rebuild itself from local storage.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_CRASHED || reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
        webkit_web_view_load_uri(view, page_start_uri);
    }
}

}  // namespace

WebKitWebContext* create_web_context() {
    char* data = g_build_filename(g_get_user_data_dir(), "tovra", nullptr);
    char* cache = g_build_filename(g_get_user_cache_dir(), "tovra", nullptr);
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
    g_free(data);
    g_free(cache);

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // One local page and no browsing, but the page does need the memory cache: it is what hands
    // the fonts and logo the document preloads to the page when it asks for them. The document
    // viewer model switches that cache off, and every one of those files was fetched a second
    // time, after the script had run, which held the first frame back by about 40 ms.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    register_page_scheme(context);
    return context;
}

WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                               bool controlled_by_automation) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", controlled_by_automation ? TRUE : FALSE,
                                              nullptr));
    // Composited rendering gives this one card a GL context, GPU-painted tiles and a compositor
    // thread: the web process was about 90 MiB larger at idle than when it paints in software,
    // and under a software GL (no GPU, a virtual display) the spinner and rings fell to about 12
    // frames a second against 58. Nothing on the page needs compositing; the notice blurs what
    // it covers with a plain filter for that reason.
    g_object_set(webkit_web_view_get_settings(view), "hardware-acceleration-policy",
                 WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    return view;
}

}  // namespace tovra::window
