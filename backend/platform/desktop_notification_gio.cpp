#include "platform/desktop_notification.h"

#include <gio/gio.h>

#include <cstdio>
#include <utility>

namespace tovra::platform {
namespace {

// What a click on a notice asks of the application.
constexpr const char* show_action = "show-window";

// GNotification needs a registered GApplication with the application's id. The name on the bus
// is already held by the window's own connection (the one-window claim), so this one is
// non-unique: it never asks for the name, and a notification server that activates the
// application by its name (GNOME Shell calls org.freedesktop.Application there) reaches the
// window's own handler, which raises it. A server that only signals the click
// (org.freedesktop.Notifications) is heard here, on GIO's connection, through the action.
class GioNotifier final : public DesktopNotifier {
public:
    GioNotifier(const std::string& application_id, std::function<void()> on_activated)
        : on_activated_(std::move(on_activated)) {
        if (!g_application_id_is_valid(application_id.c_str())) return;
        application_ = g_application_new(application_id.c_str(), G_APPLICATION_NON_UNIQUE);
        GSimpleAction* show = g_simple_action_new(show_action, nullptr);
        g_signal_connect(show, "activate", G_CALLBACK(&GioNotifier::on_show), this);
        g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(show));
        g_object_unref(show);
        // A server that activates the application itself rather than the notice's action.
        g_signal_connect(application_, "activate", G_CALLBACK(&GioNotifier::on_activate), this);
        GError* error = nullptr;
        if (!g_application_register(application_, nullptr, &error)) {
            std::fprintf(stderr, "tovra: desktop notifications are off: %s\n",
                         error != nullptr ? error->message : "the application could not be registered");
            g_clear_error(&error);
        }
    }
    ~GioNotifier() override {
        if (application_ == nullptr) return;
        g_signal_handlers_disconnect_by_data(application_, this);
        GAction* show = g_action_map_lookup_action(G_ACTION_MAP(application_), show_action);
        if (show != nullptr) g_signal_handlers_disconnect_by_data(show, this);
        g_object_unref(application_);
    }
    GioNotifier(const GioNotifier&) = delete;
    GioNotifier& operator=(const GioNotifier&) = delete;

    void show(const DesktopNotice& notice) override {
        if (!reachable()) return;
        GNotification* notification = g_notification_new(notice.title.c_str());
        g_notification_set_body(notification, notice.body.c_str());
        if (!notice.category.empty()) g_notification_set_category(notification, notice.category.c_str());
        const std::string action = std::string("app.") + show_action;
        g_notification_set_default_action(notification, action.c_str());
        g_application_send_notification(application_, notice.id.c_str(), notification);
        g_object_unref(notification);
    }

    void withdraw(const std::string& id) override {
        if (!reachable()) return;
        g_application_withdraw_notification(application_, id.c_str());
    }

private:
    // GIO's backends need the application's bus: with none (no session bus, or one that did not
    // answer the window's claim) there is nobody to show a notice.
    bool reachable() const {
        return application_ != nullptr && g_application_get_is_registered(application_) &&
               g_application_get_dbus_connection(application_) != nullptr;
    }

    static void on_show(GSimpleAction*, GVariant*, gpointer self) { static_cast<GioNotifier*>(self)->activated(); }
    static void on_activate(GApplication*, gpointer self) { static_cast<GioNotifier*>(self)->activated(); }
    void activated() const {
        if (on_activated_) on_activated_();
    }

    std::function<void()> on_activated_;
    GApplication* application_ = nullptr;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(const std::string& application_id,
                                                       std::function<void()> on_activated) {
    return std::make_unique<GioNotifier>(application_id, std::move(on_activated));
}

}  // namespace tovra::platform
