#pragma once

// A notification on the desktop, shown outside the window: what the user should hear of while
// looking elsewhere.

#include <functional>
#include <memory>
#include <string>

namespace tovra::platform {

struct DesktopNotice {
    // A notice shown with the id of one still there replaces it.
    std::string id;
    std::string title;
    std::string body;
    // The desktop's kind of notice, for its sounds and grouping: "transfer.complete",
    // "transfer.error"; empty for none.
    std::string category;
};

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void show(const DesktopNotice& notice) = 0;
    // Takes the notice with this id away; nothing when there is none.
    virtual void withdraw(const std::string& id) = 0;
};

// The desktop's own notifications, as a GNOME application sends them: GNotification, which
// GIO hands to GNOME Shell (org.gtk.Notifications), to the portal inside a sandbox, or to any
// org.freedesktop.Notifications server. `application_id` names the application's desktop
// entry; a click on a notice runs `on_activated` on the main loop. Made and used on the main
// thread. Without a session bus the notices go nowhere.
std::unique_ptr<DesktopNotifier> make_desktop_notifier(const std::string& application_id,
                                                       std::function<void()> on_activated);

}  // namespace tovra::platform
