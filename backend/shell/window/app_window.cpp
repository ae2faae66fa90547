#include "shell/window/app_window.h"

#include <gtk/gtk.h>

#include "shell/window/identity.h"

#if TOVRA_HAVE_ICONS
// Generated from the rendered icon sizes by glib-compile-resources.
extern "C" GResource* tovra_icons_get_resource(void);
#endif

namespace tovra::window {
namespace {

// The window manager reads this hint when the window is mapped, so it has to be on the
// X window before that: GDK creates it at realize.
void on_realize(GtkWidget* widget, gpointer) {
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (surface == nullptr) return;
    gdk_window_set_functions(
        surface, static_cast<GdkWMFunction>(GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
}

// Some window managers (openbox) ignore the hint and maximise anyway, through a double click
// on the title bar or a key binding.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0 &&
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
        gtk_window_unmaximize(GTK_WINDOW(widget));
    }
    return FALSE;
}

void set_icon() {
#if TOVRA_HAVE_ICONS
    GResource* icons = tovra_icons_get_resource();
    char** names = g_resource_enumerate_children(icons, "/app/tovra/icons", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (names == nullptr) return;
    GList* pixbufs = nullptr;
    for (char** name = names; *name != nullptr; ++name) {
        char* path = g_strconcat("/app/tovra/icons/", *name, nullptr);
        GBytes* bytes = g_resource_lookup_data(icons, path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        g_free(path);
        if (bytes == nullptr) continue;
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
        g_object_unref(stream);
        g_bytes_unref(bytes);
        if (pixbuf != nullptr) pixbufs = g_list_prepend(pixbufs, pixbuf);
    }
    g_strfreev(names);
    // The default list reaches every window of the process, the folder picker's as well.
    gtk_window_set_default_icon_list(pixbufs);
    g_list_free_full(pixbufs, g_object_unref);
#else
    // Built without rendered icons: the installed theme icon, if any.
    gtk_window_set_default_icon_name(application_id);
#endif
}

}  // namespace

GtkWindow* create_app_window(GtkWidget* content) {
    set_icon();
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, window_title);
    gtk_window_set_default_size(window, initial_width, initial_height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, TRUE);
    // On the content, so the minimum is the page's viewport whatever the frame adds.
    gtk_widget_set_size_request(content, minimum_width, minimum_height);
    gtk_container_add(GTK_CONTAINER(window), content);
    g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    return window;
}

}  // namespace tovra::window
