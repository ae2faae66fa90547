#include "shell/window/single_instance.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "shell/window/identity.h"

namespace tovra::window {
namespace {

// The whole claim, connection, name and hand-over, must be over within this; a launch never
// waits longer for a bus or a first window that does not answer.
constexpr std::chrono::seconds claim_deadline{2};

// Where no bus can be: connecting fails at once, for GLib and libdbus alike.
constexpr const char* unreachable_bus = "unix:path=/dev/null/no-session-bus";

// An address in the environment counts without being tested; otherwise a file named bus must exist
// in the user's runtime directory.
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
    bool passed() const { return g_cancellable_is_cancelled(cancellable_) || std::chrono::steady_clock::now() >= end_; }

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

// The application's object path for its id, as GApplication makes it.
std::string object_path_of(const char* id) {
    std::string path = "/";
    for (const char* c = id; *c != '\0'; ++c) path += *c == '.' ? '/' : *c == '-' ? '_' : *c;
    return path;
}

// The bus that stopped answering would hold up whatever tries it next: GTK's accessibility
// bridge, WebKit's processes, the engine reading a browser's keyring, each for its own long
// time-out. For them too this launch has no bus, as if none were known. GTK has not started:
// nothing else reads the environment yet.
void go_on_without_bus() { g_setenv("DBUS_SESSION_BUS_ADDRESS", unreachable_bus, TRUE); }

struct Connecting {
    GDBusConnection* connection = nullptr;
    bool done = false;
};

// A connection of our own, not GLib's shared one: GLib's waits for the bus's answer to its
// Hello without a deadline (25 s), whatever the cancellable says. Here the stream is ours, and
// shutting it down when the deadline passes ends the wait at once. The shared connection is
// never made during the claim, so nothing later finds one that is stuck.
GDBusConnection* connect_to_bus(const ClaimDeadline& deadline) {
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), nullptr);
    if (address == nullptr) return nullptr;
    GIOStream* stream = g_dbus_address_get_stream_sync(address, nullptr, deadline.cancellable(), nullptr);
    g_free(address);
    if (stream == nullptr) return nullptr;
    // The answer comes to a context of its own, which the claim runs until then or until the
    // deadline; a late answer is never looked at.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto* connecting = new Connecting;
    g_dbus_connection_new(
        stream, nullptr,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.cancellable(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<Connecting*>(data);
            state->connection = g_dbus_connection_new_finish(result, nullptr);
            state->done = true;
        },
        connecting);
    // Wakes the loop below when the deadline passes.
    GSource* deadline_source = g_timeout_source_new(static_cast<guint>(deadline.milliseconds_left()));
    g_source_set_callback(deadline_source, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(deadline_source, context);
    while (!connecting->done && !deadline.passed()) g_main_context_iteration(context, TRUE);
    g_source_destroy(deadline_source);
    g_source_unref(deadline_source);
    g_main_context_pop_thread_default(context);
    GDBusConnection* connection = nullptr;
    if (connecting->done) {
        connection = connecting->connection;
        delete connecting;
    } else {
        // The Hello may still be waited for, on GLib's thread: without its socket it fails now.
        // Its answer would reach `connecting` through the abandoned context, so both stay.
        if (G_IS_SOCKET_CONNECTION(stream)) {
            (void)g_socket_shutdown(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), TRUE, TRUE, nullptr);
        }
    }
    g_main_context_unref(context);
    g_object_unref(stream);
    return connection;
}

// A call within what is left of the deadline; null when it failed, `answered` false when no
// answer came in time (rather than an error in reply).
GVariant* call_in_time(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
                       const char* method, GVariant* arguments, const GVariantType* reply_type,
                       const ClaimDeadline& deadline, bool& answered,
                       GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments, reply_type,
                                                  flags, deadline.milliseconds_left(), deadline.cancellable(), &error);
    answered = reply != nullptr || (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
                                    !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) && !deadline.passed());
    g_clear_error(&error);
    return reply;
}

// GTK's accessibility bridge and WebKit ask the session bus where the accessibility bus is,
// each without a deadline of its own. Asked here, within the claim's, and handed to them in
// AT_SPI_BUS_ADDRESS, which both read first. False when the bus did not answer in time; an
// answer that there is no such bus is an answer too.
bool find_accessibility_bus(GDBusConnection* bus, const ClaimDeadline& deadline) {
    if (const char* known = g_getenv("AT_SPI_BUS_ADDRESS"); known != nullptr && *known != '\0') return true;
    bool answered = false;
    // The bus starts the accessibility bus's launcher when it is not running yet.
    GVariant* reply = call_in_time(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                   G_VARIANT_TYPE("(s)"), deadline, answered, G_DBUS_CALL_FLAGS_NONE);
    if (reply == nullptr) return answered;
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    if (address != nullptr && *address != '\0') g_setenv("AT_SPI_BUS_ADDRESS", address, TRUE);
    g_variant_unref(reply);
    return true;
}

constexpr const char* application_interface_xml = R"xml(
<node>
  <interface name='org.freedesktop.Application'>
    <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>
    <method name='Open'>
      <arg type='as' name='uris' direction='in'/><arg type='a{sv}' name='platform_data' direction='in'/>
    </method>
    <method name='ActivateAction'>
      <arg type='s' name='action_name' direction='in'/><arg type='av' name='parameter' direction='in'/>
      <arg type='a{sv}' name='platform_data' direction='in'/>
    </method>
  </interface>
</node>)xml";

// The primary's side: the name and the object later launches call. Every call shows the window,
// as the application takes no files and has no actions.
class BusPrimary final : public PrimaryName {
public:
    explicit BusPrimary(GDBusConnection* bus) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(application_interface_xml, nullptr);
        static const GDBusInterfaceVTable vtable{&BusPrimary::on_call, nullptr, nullptr, {}};
        // Registered before the name is asked for, so that a launch that finds the name finds the
        // object too; calls are answered on the main loop, once it runs.
        registration_ = g_dbus_connection_register_object(bus_, object_path_of(application_id).c_str(),
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
    }
    // The name goes with the connection, once the last reference to it is gone.
    ~BusPrimary() override {
        if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
        g_object_unref(bus_);
    }

    void on_hand_over(std::function<void(const char*)> raise) override { raise_ = std::move(raise); }

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<BusPrimary*>(data);
        const char* startup_id = nullptr;
        GVariant* platform_data = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
        (void)g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id);
        if (self.raise_) self.raise_(startup_id);
        g_variant_unref(platform_data);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* bus_;
    unsigned registration_ = 0;
    std::function<void(const char*)> raise_;
};

// Asks the primary to show its window, and waits for its answer: a primary that is stopped or
// stuck must not swallow the launch. The startup id lets the desktop give it the focus.
bool hand_over(GDBusConnection* bus, const ClaimDeadline& deadline) {
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID"); startup_id != nullptr && *startup_id != '\0') {
        g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
    }
    const std::string path = object_path_of(application_id);
    bool answered = false;
    GVariant* reply = call_in_time(bus, application_id, path.c_str(), "org.freedesktop.Application", "Activate",
                                   g_variant_new("(a{sv})", &platform_data), nullptr, deadline, answered);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

// The bus's answers to RequestName.
constexpr guint32 became_primary_owner = 1;
constexpr guint32 name_exists = 3;

}  // namespace

Instance claim_single_instance() {
    Instance instance;
    if (!session_bus_is_known()) return instance;
    const ClaimDeadline deadline;
    GDBusConnection* bus = connect_to_bus(deadline);
    if (bus == nullptr) {
        go_on_without_bus();
        return instance;
    }
    // A bus may take the connection and the Hello and then say no more, at any step after; each
    // step below that runs out of time leaves the launch without it.
    if (!find_accessibility_bus(bus, deadline)) {
        go_on_without_bus();
        g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
        g_object_unref(bus);
        return instance;
    }
    auto primary = std::make_unique<BusPrimary>(bus);
    bool answered = false;
    // The queue is not joined: a launch that is not the primary hands over or goes on alone.
    GVariant* reply = call_in_time(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", g_variant_new("(su)", application_id, 4U /* DO_NOT_QUEUE */),
                                   G_VARIANT_TYPE("(u)"), deadline, answered);
    guint32 outcome = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &outcome);
        g_variant_unref(reply);
    }
    if (outcome == became_primary_owner) {
        instance.primary = std::move(primary);
    } else {
        primary.reset();
        if (!answered) {
            go_on_without_bus();
        } else if (outcome == name_exists) {
            // A first window that does not answer leaves the bus as it is, for the accessibility
            // bridge and the rest: only that window was stuck.
            instance.handed_over = hand_over(bus, deadline);
        }
        g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
    }
    g_object_unref(bus);
    return instance;
}

}  // namespace tovra::window
