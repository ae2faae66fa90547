// The window's web view fetches each of the page's files once on its way to the first complete
// render: the fonts and the logo the document preloads are the very ones the page then uses,
// not fetched a second time after the script has run.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "shell/window/first_complete_render.h"
#include "shell/window/page_origin.h"
#include "shell/window/web_view.h"
#include "virtual_display.h"

namespace tovra::window {
namespace {

using Requests = std::map<std::string, int>;

void count_request(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer requests) {
    ++(*static_cast<Requests*>(requests))[webkit_uri_request_get_uri(request)];
}

using Clock = std::chrono::steady_clock;

// Runs the main loop until `done` holds or the deadline passes; a tick keeps the loop from
// sleeping through the deadline when nothing else happens.
template <typename Condition>
bool run_until(Condition done, Clock::time_point deadline) {
    const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

// Waits in the page, once it has loaded, for its mark for the first complete render. On time out the call is cancelled, and its callback, which still holds `state`, is let run
// before leaving.
bool wait_for_complete_render(WebKitWebView* view) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool loaded = false;
    const gulong on_load = g_signal_connect(view, "load-changed",
                                            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                                if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                            }),
                                            &loaded);
    const bool finished = run_until([&] { return loaded; }, deadline);
    g_signal_handler_disconnect(view, on_load);
    if (!finished) return false;

    struct State {
        bool answered = false;
        bool rendered = false;
    } state;
    GCancellable* cancellable = g_cancellable_new();
    const std::string body = std::string(await_first_complete_render_script) + "return true;";
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& state = *static_cast<State*>(data);
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            state.rendered = value != nullptr && jsc_value_to_boolean(value);
            state.answered = true;
            if (value != nullptr) g_object_unref(value);
        },
        &state);
    if (!run_until([&] { return state.answered; }, deadline)) {
        g_cancellable_cancel(cancellable);
        run_until([&] { return state.answered; }, Clock::now() + std::chrono::seconds(5));
    }
    g_object_unref(cancellable);
    return state.rendered;
}

class PageLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The web context keeps its data under the user's folders; give it folders of its own.
        char* made = g_dir_make_tmp("tovra-page-load-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        home = made;
        g_free(made);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        g_reload_user_special_dirs_cache();
        ASSERT_TRUE(test_support::start_gtk_on_virtual_display());
    }
    void TearDown() override {
        // The web view's processes can still be writing their data as they end, so a file may
        // appear in a folder being removed; remove until nothing is left.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        std::error_code failed;
        while (std::filesystem::remove_all(home, failed), failed && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(failed) << home << ": " << failed.message();
    }

    std::filesystem::path home;
};

TEST_F(PageLoad, FetchesEachFileOnceOnItsWayToTheFirstCompleteRender) {
    WebKitWebContext* context = create_web_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = create_web_view(context, content, false);
    g_object_unref(content);
    Requests requests;
    g_signal_connect(view, "resource-load-started", G_CALLBACK(count_request), &requests);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 470, 850);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, page_start_uri);

    const bool rendered = wait_for_complete_render(view);
    // Gone before any check can end the test, so no request can reach a counter that is gone.
    gtk_widget_destroy(window);
    g_object_unref(context);
    ASSERT_TRUE(rendered);

    int fonts = 0;
    for (const auto& [uri, times] : requests) {
        EXPECT_EQ(times, 1) << uri;
        if (uri.ends_with(".woff2")) ++fonts;
    }
    // The first screen's faces and the logo were asked for at all.
    EXPECT_GE(fonts, 4) << ::testing::PrintToString(requests);
    EXPECT_EQ(requests.count(std::string(page_start_uri) + "tovra-logo.png"), 1u)
        << ::testing::PrintToString(requests);
}

}  // namespace
}  // namespace tovra::window
