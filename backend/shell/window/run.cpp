#include "shell/window/run.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include "engine/cancellation.h"
#include "engine/job_state.h"
#include "engine/unfinished_downloads.h"
#include "supply/update_leftovers.h"
#include "platform/child_process.h"
#include "platform/gtk/color_scheme.h"
#include "platform/gtk/folder_picker.h"
#include "shell/command_table.h"
#include "shell/queue_service.h"
#include "shell/dispatcher.h"
#include "shell/window/app_window.h"
#include "shell/window/bridge.h"
#include "shell/window/identity.h"
#include "shell/window/lock_down.h"
#include "shell/window/page_origin.h"
#include "shell/window/permissions.h"
#include "shell/window/queue_notification.h"
#include "shell/window/single_instance.h"
#include "shell/window/web_view.h"
#include "shell/window/window_app.h"
#include "shell/worker_pool.h"

namespace tovra::window {
namespace {

[[noreturn]] void fail_to_start(const std::string& description) {
    std::fprintf(stderr, "error while running TOVRA: %s\n", description.c_str());
    std::fflush(stderr);
    std::exit(101);
}

void start_gtk() {
    // The shipped application reads no command-line options, GTK's own included.
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        const std::string description = error != nullptr ? error->message : "GTK could not be initialised";
        g_clear_error(&error);
        fail_to_start(description);
    }
}

// A session logout or Ctrl+C in a terminal takes the same way out as the close button.
void close_on_signals(GtkWindow* window) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(data));
                return G_SOURCE_REMOVE;
            },
            window);
    }
}

// Once every child has been stopped, the tasks still running end as soon as they notice, and
// nobody will see their answers. They get a moment to do so; after that the process leaves
// without them rather than linger with no window.
constexpr std::chrono::seconds task_grace{2};

// What the open window works with. Declared in this order so that the pool, whose threads
// answer through the bridge and reach the picker and the state, is the first to go.
struct Shell {
    Shell(const RunOptions& run_options, bool on_session_bus)
        : options(run_options), queue_notification(on_session_bus) {}

    const RunOptions& options;
    RuntimeState state;
    platform::gtk::FolderPicker picker;
    Bridge bridge;
    QueueNotification queue_notification;
    WindowApp app{bridge, picker, queue_notification};
    QueueService queue{app, state};
    WorkerPool pool{default_worker_count};
    Dispatcher dispatcher{command_table(), CommandContext{app, state, &queue}, pool};
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    GtkWindow* window = nullptr;
};

void open_window(Shell& shell) {
    shell.context = create_web_context();
    if (shell.options.allow_automation != nullptr) shell.options.allow_automation(shell.context, &shell.view);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    shell.bridge.install(content);
    shell.view = create_web_view(shell.context, content, shell.options.allow_automation != nullptr);
    g_object_unref(content);
    lock_down(shell.view);
    answer_permission_requests(shell.view);

    shell.bridge.connect(shell.dispatcher, shell.view);
    if (shell.options.watch_page != nullptr) shell.options.watch_page(shell.view);
    // The web process starts with the first load; let it do so while the window is put together.
    webkit_web_view_load_uri(shell.view, page_start_uri);

    shell.window = create_app_window(GTK_WIDGET(shell.view));
    shell.picker.set_parent(shell.window);
    shell.queue_notification.watch(shell.window);
    g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), shell.window);
    close_on_signals(shell.window);

    gtk_widget_show_all(GTK_WIDGET(shell.window));
    gtk_window_present(shell.window);
    // The files a killed run left behind are tidied now that the window is up, beside the
    // commands: a recorded folder that no longer answers must hold up neither.
    recover_unfinished_downloads_in_background();
    // What a killed engine update left: a lock that never waits, on the user's own data folder.
    remove_engine_update_leftovers();
}

int run_shell(const RunOptions& options) {
    g_set_prgname(application_id);
    g_set_application_name(product_name);
    Instance instance = claim_single_instance();
    if (instance.handed_over) return EXIT_SUCCESS;
    start_gtk();
    platform::gtk::follow_system_color_scheme();

    // Notices go through the session bus the name was claimed on, which answered; without it,
    // GLib would start a bus of its own through dbus-launch to send them, for nobody.
    Shell shell(options, instance.primary != nullptr);
    open_window(shell);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The primary instance's window is opened by its own launch and raised by every later one,
    // for as long as it is there.
    g_object_add_weak_pointer(G_OBJECT(shell.window), reinterpret_cast<gpointer*>(&shell.window));
    if (instance.primary) {
        instance.primary->on_hand_over([&shell](const char* startup_id) {
            if (shell.window == nullptr) return;
            if (startup_id != nullptr) gtk_window_set_startup_id(shell.window, startup_id);
            gtk_window_present(shell.window);
        });
    }
    gtk_main();
    // Later launches are no longer handed over to a window that is gone: they open their own.
    instance.primary.reset();

    // The window is gone. Nothing may keep waiting for it, and a running download must not
    // go on unseen: stop its processes and remove its temporary files before leaving.
    shell.view = nullptr;
    shell.picker.close();
    shell.bridge.close();
    (void)cancel_download(shell.state);
    // An update stops within moments and removes its own temporary files.
    shell.state.request_update_cancel();
    // Metadata, version and update runs, and a download still on its way to starting, end too.
    platform::stop_all_children();
    if (shell.context != nullptr) g_object_unref(shell.context);
    if (!shell.bridge.wait_for_calls(task_grace)) std::_Exit(EXIT_SUCCESS);
    return EXIT_SUCCESS;
}

}  // namespace

int run(const RunOptions& options) {
    try {
        return run_shell(options);
    } catch (const std::exception& error) {
        fail_to_start(error.what());
    }
}

}  // namespace tovra::window
