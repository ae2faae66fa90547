#pragma once

// The download queue's end told on the desktop while the window is not active (QueueEndNotice),
// through the desktop's notifications; a click on one brings the window back.

#include <memory>

#include <nlohmann/json.hpp>

#include "desktop/queue_end_notice.h"
#include "platform/desktop_notification.h"

typedef struct _GtkWindow GtkWindow;

namespace tovra::window {

class QueueNotification {
public:
    // Main thread, once GTK has started. Off the session bus, nothing is told.
    explicit QueueNotification(bool on_session_bus);
    ~QueueNotification();
    QueueNotification(const QueueNotification&) = delete;
    QueueNotification& operator=(const QueueNotification&) = delete;

    // Main thread: the window whose activity counts, and which a click raises.
    void watch(GtkWindow* window);

    // Any thread, in the order of the changes: the queue's page form. Judged on the main loop.
    void queue_changed(const nlohmann::ordered_json& page_form);

    // What the main loop's callbacks reach; public only for them.
    struct Core;

private:
    // Shared with what waits for the main loop, which finds it gone after the end.
    std::shared_ptr<Core> core_;
};

}  // namespace tovra::window
