#pragma once

// A fixed set of threads that run task commands. Tasks may block for a whole download or
// while the folder picker is open, so the pool is sized for a few such waits at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovra {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t thread_count);
    // Runs every task already posted, then stops the threads.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

inline constexpr std::size_t default_worker_count = 8;

}  // namespace tovra
