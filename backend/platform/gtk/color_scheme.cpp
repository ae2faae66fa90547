#include "platform/gtk/color_scheme.h"

#include <string>

#include <gtk/gtk.h>

namespace tovra::platform::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";

// The portal's "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light.
void apply(GVariant* value) {
    GVariant* inner = g_variant_ref(value);
    // Read wraps the value in a variant once more than SettingChanged does.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     g_variant_get_uint32(inner) == 1 ? TRUE : FALSE, nullptr);
    }
    g_variant_unref(inner);
}

void on_read(GObject* connection, GAsyncResult* result, gpointer) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (reply == nullptr) return;
    GVariant* value = g_variant_get_child_value(reply, 0);
    apply(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                gpointer) {
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (std::string(name_space) == appearance && std::string(key) == "color-scheme") apply(value);
    g_variant_unref(value);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* connection = g_bus_get_finish(result, nullptr);
    if (connection == nullptr) return;
    g_dbus_connection_signal_subscribe(connection, portal_name, settings_interface, "SettingChanged", portal_path,
                                       appearance, G_DBUS_SIGNAL_FLAGS_NONE, on_changed, nullptr, nullptr);
    // No auto-start: without a running portal there is no preference to follow.
    g_dbus_connection_call(connection, portal_name, portal_path, settings_interface, "Read",
                           g_variant_new("(ss)", appearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_read, nullptr);
    // The subscription lives as long as the process; so does the connection.
}

}  // namespace

void follow_system_color_scheme() {
    // Without a known session bus GLib would start a private one through dbus-launch, which
    // outlives the application; there is no desktop preference to read then anyway.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        char* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
        const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
        g_free(socket);
        if (!exists) return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace tovra::platform::gtk
