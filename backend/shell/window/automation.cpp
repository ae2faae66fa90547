#include "shell/window/automation.h"

#include <cstdio>

#include <webkit2/webkit2.h>

#include "shell/window/identity.h"

namespace tovra::window {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer page_view) {
    return *static_cast<WebKitWebView* const*>(page_view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer page_view) {
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(application_version, "%u.%u.%u", &major, &minor, &micro);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, product_name);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), page_view);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* const* page_view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                     const_cast<WebKitWebView**>(page_view));
}

}  // namespace tovra::window
