#pragma once

// The desktop notification at the end of the download queue, for a user who is not looking at
// the window: once per end, the summary the page shows; once per pause that a failure every
// item would meet forced, its reason. Nothing while the window is active, and what was shown
// goes once the window is active again: the page says it all there.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop_notification.h"

namespace tovra {

// What of the queue's page form (queue_changed) the notice depends on.
struct QueueOutcome {
    // Items there and none waiting or running.
    bool ended = false;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    std::int64_t skipped = 0;
    // The queue paused itself: the message of the failure every item would meet.
    std::optional<std::string> pause_reason;

    bool operator==(const QueueOutcome&) const = default;
};

// Read from the page form's "overall" and "pauseReason"; what is missing or of another type
// counts as nothing.
QueueOutcome queue_outcome(const nlohmann::ordered_json& page_form);

// The one notice's id: a newer one replaces the older.
inline constexpr const char* queue_notice_id = "download-queue";

// "تم 10، تعذّر 1، تم تخطي 1": only the counts that are not zero, in that order.
std::string queue_summary(const QueueOutcome& outcome);

// Main thread only: the notifier is the desktop's.
class QueueEndNotice {
public:
    explicit QueueEndNotice(platform::DesktopNotifier& notifier) : notifier_(notifier) {}

    // Each new state of the queue, with whether the window is active right then.
    void queue_changed(const QueueOutcome& outcome, bool window_active);
    // The window became active.
    void window_activated();

private:
    platform::DesktopNotifier& notifier_;
    // Until the queue has been seen with work to do, an ended or self-paused queue is not news:
    // one restored that way, then changed (an item removed), must say nothing. A real end or
    // pause always follows a state with an item waiting or running.
    QueueOutcome last_{.ended = true, .pause_reason = std::string()};
    bool shown_ = false;
};

}  // namespace tovra
