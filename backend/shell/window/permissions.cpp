#include "shell/window/permissions.h"

#include <webkit2/webkit2.h>

namespace tovra::window {
namespace {

// WebKit asks before a page reads clipboard content another application put there; the paste
// button exists to do exactly that. Location, notifications, camera and the rest have no use
// in this page and are refused without asking the user.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace

void answer_permission_requests(WebKitWebView* view) {
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace tovra::window
