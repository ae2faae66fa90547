/*
 * Moves each queue change from the reporting thread to the main loop, where it is judged by
 * whether the window is active. Activation reaches the same notice directly, through a GTK signal.
 * Without a session bus there is no notice, and both entry points return early.
 */
#include "shell/window/queue_notification.h"

#include <gtk/gtk.h>

#include <utility>

#include "shell/window/identity.h"

namespace tovra::window {

struct QueueNotification::Core {
    GtkWindow* window = nullptr;
    std::unique_ptr<platform::DesktopNotifier> notifier;
    // Built on the notifier, so declared after it and destroyed first.
    std::unique_ptr<QueueEndNotice> notice;

    void raise() const {
        if (window != nullptr) gtk_window_present(window);
    }
};

namespace {

struct Pending {
    std::weak_ptr<QueueNotification::Core> core;
    QueueOutcome outcome;
};

void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
    if (gtk_window_is_active(GTK_WINDOW(window))) static_cast<QueueEndNotice*>(data)->window_activated();
}

}  // namespace

QueueNotification::QueueNotification(bool on_session_bus) : core_(std::make_shared<Core>()) {
    if (!on_session_bus) return;
    // A plain pointer, because the core owns the notifier: a shared one would form a cycle and
    // keep the core alive.
    core_->notifier = platform::make_desktop_notifier(application_id, [core = core_.get()] { core->raise(); });
    core_->notice = std::make_unique<QueueEndNotice>(*core_->notifier);
}

QueueNotification::~QueueNotification() {
    if (core_->window != nullptr) {
        g_signal_handlers_disconnect_by_data(core_->window, core_->notice.get());
        // If the window outlives this object, GObject would otherwise write null into the freed
        // core.
        g_object_remove_weak_pointer(G_OBJECT(core_->window), reinterpret_cast<gpointer*>(&core_->window));
    }
}

void QueueNotification::watch(GtkWindow* window) {
    if (!core_->notice) return;
    core_->window = window;
    // Nulls the field when the window goes, which raise() and the destructor test for.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&core_->window));
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), core_->notice.get());
}

void QueueNotification::queue_changed(const nlohmann::ordered_json& page_form) {
    if (!core_->notice) return;
    // Read here, on the queue's thread: the page form itself is the page's to have.
    auto* pending = new Pending{core_, queue_outcome(page_form)};
    // Idle callbacks of one priority run in the order they were added: the changes stay in order.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const auto& change = *static_cast<Pending*>(data);
            // A change that runs before watch(), or after the window or this object is gone, is
            // dropped.
            if (auto core = change.core.lock(); core && core->window != nullptr) {
                core->notice->queue_changed(change.outcome, gtk_window_is_active(core->window));
            }
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace tovra::window
