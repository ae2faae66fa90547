#pragma once

// Carries call answers and events from any thread to the main loop, in the order they were
// produced. Whatever piles up between two wake-ups is drained at once, and neighbouring events
// are handed over as one batch: one script run per batch instead of one per event.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/dispatcher.h"

namespace tovra::window {

struct QueuedAnswer {
    std::uint64_t call_id = 0;
    CallAnswer answer;
};

struct QueuedEvent {
    std::string name;
    nlohmann::ordered_json payload;
};

using QueuedItem = std::variant<QueuedAnswer, QueuedEvent>;

class MainQueue {
public:
    // Both run on the main loop. An answer is handed over only after every event queued before it.
    struct Sink {
        std::function<void(std::vector<QueuedEvent>&)> deliver_events;
        std::function<void(QueuedAnswer&)> deliver_answer;
    };

    explicit MainQueue(Sink sink);
    // Main thread.
    ~MainQueue();

    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Any thread. False once the queue is closed; the item is then dropped.
    bool push(QueuedItem item);

    // Main thread: drops whatever is still queued and refuses everything after.
    void close();

private:
    static int drain_on_main(void* self);
    void drain();

    std::mutex mutex_;
    std::vector<QueuedItem> items_;
    unsigned wake_source_ = 0;
    bool closed_ = false;
    Sink sink_;
};

}  // namespace tovra::window
