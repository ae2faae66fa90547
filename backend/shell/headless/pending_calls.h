#pragma once

// Counts calls that have not answered yet, so that the host can wait for them before it ends.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovra::headless {

class PendingCalls {
public:
    void add() {
        std::lock_guard guard(mutex_);
        ++count_;
    }
    void finish() {
        std::lock_guard guard(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock guard(mutex_);
        idle_.wait(guard, [this] { return count_ == 0; });
    }
    // False when calls are still open after `limit`.
    bool wait_idle_for(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex_);
        return idle_.wait_for(guard, limit, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int count_ = 0;
};

}  // namespace tovra::headless
