#include "shell/window/lock_down.h"

#include <webkit2/webkit2.h>

#include "shell/window/page_origin.h"

namespace tovra::window {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Links, form posts, dropped files and scripted navigations alike: the window only
        // ever shows the app's own page.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitURIRequest* request =
            webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
        const char* uri = webkit_uri_request_get_uri(request);
        if (uri != nullptr && is_page_uri(uri)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

// Only what edits or copies text survives: a paste into the link field is a normal thing to
// reach for, while back, reload, "open in new window" or "inspect" would take the page apart.
bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        return true;
    default:
        return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Returning TRUE shows no menu at all.
    return trim_context_menu(menu) ? TRUE : FALSE;
}

}  // namespace

bool trim_context_menu(WebKitContextMenu* menu) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        if (!webkit_context_menu_item_is_separator(item) &&
            !is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);

    // Separators left at the edges or next to each other would show as stray lines.
    GList* kept = g_list_copy(webkit_context_menu_get_items(menu));
    WebKitContextMenuItem* open_separator = nullptr;
    bool after_item = false;
    for (GList* node = kept; node != nullptr; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        if (!webkit_context_menu_item_is_separator(item)) {
            open_separator = nullptr;
            after_item = true;
        } else if (!after_item || open_separator != nullptr) {
            webkit_context_menu_remove(menu, item);
        } else {
            open_separator = item;
        }
    }
    if (open_separator != nullptr) webkit_context_menu_remove(menu, open_separator);
    g_list_free(kept);
    return webkit_context_menu_get_n_items(menu) == 0;
}

void lock_down(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    g_object_set(settings, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", FALSE,
                 nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    // No "create" handler: WebKit then opens no window for window.open() or target=_blank.
}

}  // namespace tovra::window
