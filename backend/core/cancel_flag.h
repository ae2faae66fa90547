#pragma once

#include <atomic>

namespace tovra {

// A request to stop some work, set from any thread and polled by the work it stops (between
// steps, or by a watchdog beside a blocking call). Once set it stays set.
class CancelFlag {
public:
    void set() { set_.store(true, std::memory_order_release); }
    bool is_set() const { return set_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> set_{false};
};

}  // namespace tovra
