/*
 * Items gather in a vector under the mutex, and one GLib idle source swaps them out on the main
 * loop and passes them to the sink. The mutex is released before the sink runs, so a sink callback
 * may itself push.
 */
#include "shell/window/main_queue.h"

#include <glib.h>

namespace tovra::window {

MainQueue::MainQueue(Sink sink) : sink_(std::move(sink)) {}

MainQueue::~MainQueue() { close(); }

bool MainQueue::push(QueuedItem item) {
    std::lock_guard guard(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(item));
    // One wake-up serves everything pushed until it runs.
    if (wake_source_ == 0) wake_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, drain_on_main, this, nullptr);
    return true;
}

void MainQueue::close() {
    // Declared outside the locked block so the dropped items are destroyed after the mutex is
    // released.
    std::vector<QueuedItem> dropped;
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
        if (wake_source_ != 0) g_source_remove(wake_source_);
        wake_source_ = 0;
        dropped.swap(items_);
    }
}

int MainQueue::drain_on_main(void* self) {
    static_cast<MainQueue*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
    std::vector<QueuedItem> items;
    {
        std::lock_guard guard(mutex_);
        // Cleared with the swap, so a push during delivery schedules a fresh wake-up.
        wake_source_ = 0;
        items.swap(items_);
    }
    std::vector<QueuedEvent> events;
    for (auto& item : items) {
        if (auto* event = std::get_if<QueuedEvent>(&item)) {
            events.push_back(std::move(*event));
            continue;
        }
        // Events E1, E2, answer A, event E3 go out as [E1, E2], A, [E3].
        if (!events.empty()) {
            sink_.deliver_events(events);
            events.clear();
        }
        sink_.deliver_answer(std::get<QueuedAnswer>(item));
    }
    if (!events.empty()) sink_.deliver_events(events);
}

}  // namespace tovra::window
