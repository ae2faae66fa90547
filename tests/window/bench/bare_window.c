/* The window benchmark's baseline: a bare WebKitGTK window of the same size showing an empty
 * page whose one script reports to the UI process, which then starts the stamp program given
 * as the first argument, the way TOVRA's page reaches its shell and the shell starts yt-dlp. */

#include <glib-unix.h>
#include <webkit2/webkit2.h>

static void on_message(WebKitUserContentManager *manager, JSCValue *message, gpointer stamp)
{
    (void)manager;
    (void)message;
    char *argv[] = {stamp, "--version", NULL};
    g_spawn_async(NULL, argv, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, NULL);
}

static gboolean on_signal(gpointer window)
{
    gtk_widget_destroy(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        g_printerr("usage: %s STAMP-PROGRAM\n", argv[0]);
        return 2;
    }
    gtk_init(NULL, NULL);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 470, 850);
    WebKitUserContentManager *content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), argv[1]);
    GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_unix_signal_add(SIGTERM, on_signal, window);

    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><head><meta charset=\"utf-8\"><title></title></head>"
                              "<body><script>webkit.messageHandlers.bench.postMessage('');</script></body></html>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
