#include "shell/window/single_instance.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "shell/window/identity.h"

namespace tovra::window {
namespace {

// The whole claim, connection, name and hand-over, must be over within this; a launch never
// waits longer for a bus or a first window that does not answer.
constexpr std::chrono::seconds claim_deadline{2};

// Where no bus can be: connecting fails at once, for GLib and libdbus alike.
constexpr const char* unreachable_bus = "unix:path=/dev/null/no-session-bus";

bool session_bus_is_known() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
    char* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return exists;
}

// Cancels every bus call made with its cancellable once the deadline has passed. GLib's
// synchronous calls give up when their cancellable is cancelled from another thread.
class ClaimDeadline {
public:
    ClaimDeadline() : end_(std::chrono::steady_clock::now() + claim_deadline), cancellable_(g_cancellable_new()) {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_until(lock, end_, [this] { return done_; })) g_cancellable_cancel(cancellable_);
        });
    }
    ClaimDeadline(const ClaimDeadline&) = delete;
    ClaimDeadline& operator=(const ClaimDeadline&) = delete;
    ~ClaimDeadline() {
        {
            std::lock_guard guard(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        g_object_unref(cancellable_);
    }

    GCancellable* cancellable() const { return cancellable_; }

    // What is left, for calls that take a time-out of their own; at least a millisecond.
    int milliseconds_left() const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
    }

private:
    const std::chrono::steady_clock::time_point end_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// GApplication's object path for an application id.
std::string object_path_of(const char* id) {
    std::string path = "/";
    for (const char* c = id; *c != '\0'; ++c) path += *c == '.' ? '/' : *c == '-' ? '_' : *c;
    return path;
}

// Asks the primary to show its window, and waits for its answer: a primary that is stopped or
// stuck must not swallow the launch. The startup id lets the desktop give it the focus.
bool hand_over(GDBusConnection* bus, const ClaimDeadline& deadline) {
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID"); startup_id != nullptr && *startup_id != '\0') {
        g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
    }
    const std::string path = object_path_of(application_id);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, application_id, path.c_str(), "org.freedesktop.Application", "Activate",
        g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        deadline.milliseconds_left(), deadline.cancellable(), &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

Instance claim_single_instance() {
    Instance instance;
    if (!session_bus_is_known()) return instance;
    const ClaimDeadline deadline;
    // Connected first, so that GApplication finds the connection made and does not make its own
    // without a deadline.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), nullptr);
    if (bus == nullptr) {
        // A bus that does not answer now would hold up whatever tries it next: GTK's
        // accessibility bridge, the web process, the engine reading a browser's keyring. For
        // them too this launch has no bus, as if none were known. GTK has not started: nothing else
        // reads the environment yet.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", unreachable_bus, TRUE);
        return instance;
    }
    GtkApplication* application = gtk_application_new(application_id, G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    // Fails, among other reasons, when the deadline passes: the bus, or the primary asked for
    // its actions, did not answer in time. The launch is then on its own, as without a bus.
    const bool registered = g_application_register(G_APPLICATION(application), deadline.cancellable(), &error);
    g_clear_error(&error);
    if (registered && g_application_get_is_remote(G_APPLICATION(application))) {
        instance.handed_over = hand_over(bus, deadline);
        g_object_unref(application);
    } else if (registered) {
        instance.application = application;
    } else {
        g_object_unref(application);
    }
    g_object_unref(bus);
    return instance;
}

}  // namespace tovra::window
