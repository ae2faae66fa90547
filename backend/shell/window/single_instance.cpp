/*
 * Registers a GtkApplication on the session bus and reports whether this process is the primary or
 * has handed its launch to a running one.
 */
#include "shell/window/single_instance.h"

#include <gtk/gtk.h>

#include "shell/window/identity.h"

namespace tovra::window {
namespace {

// An address in the environment counts without being tested; otherwise a file named bus must exist
// in the user's runtime directory.
bool session_bus_is_known() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
    char* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return exists;
}

}  // namespace

Instance claim_single_instance() {
    Instance instance;
    if (!session_bus_is_known()) return instance;
    GtkApplication* application = gtk_application_new(application_id, G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        g_clear_error(&error);
        g_object_unref(application);
        return instance;
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // Sends the primary its activation (it raises its window) and waits until it is out.
        (void)g_application_run(G_APPLICATION(application), 0, nullptr);
        g_object_unref(application);
        instance.handed_over = true;
        return instance;
    }
    // The reference made by gtk_application_new passes to the caller here; every other path leaves
    // this pointer null.
    instance.application = application;
    return instance;
}

}  // namespace tovra::window
