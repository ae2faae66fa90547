#pragma once

// Many downloads, one after the other, each through the download job as download_video runs it.
//
// The queue runs on a thread of its own and takes the download slot for each item in turn, so a
// download_video or an engine update that holds the slot makes the next item wait, and neither
// can start while an item runs. Every change goes to a listener that keeps it (the queue file)
// and tells the page; what the listener keeps must be enough to restore the queue after a kill
// at any moment (restored_queue).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/records.h"
#include "engine/job_state.h"

namespace tovra {

enum class QueueItemState { waiting, running, done, failed, skipped };

// Why an item was passed over: its file is in the folder already, or the video cannot be had.
inline constexpr std::string_view skipped_exists = "exists";
inline constexpr std::string_view skipped_unavailable = "unavailable";

struct QueueItem {
    std::uint64_t id = 0;
    DownloadRequest request;
    QueueItemState state = QueueItemState::waiting;
    // Running: the job's latest figures.
    std::optional<DownloadProgress> progress;
    // Done: the file; skipped as existing: the file found.
    std::optional<std::string> file_path;
    // Failed; skipped as unavailable: what the engine said, when it said it.
    std::optional<AppError> error;
    // Skipped: skipped_exists or skipped_unavailable.
    std::optional<std::string> reason;
    // The listing's word that the entry cannot be had; such an item is skipped without a run.
    std::optional<std::string> unavailable_reason;
    // It ran before and was stopped by the end of the process: a file of its own in the folder
    // is the one it finished before it could say so, not an earlier download.
    bool interrupted = false;
    // Done: how long its run took, for the time the rest may take.
    std::optional<double> seconds;

    bool operator==(const QueueItem&) const = default;
};

struct QueueSnapshot {
    bool paused = false;
    // Why the queue paused itself: a failure every following item would meet too.
    std::optional<AppError> pause_reason;
    std::vector<QueueItem> items;
    std::uint64_t next_id = 1;

    bool operator==(const QueueSnapshot&) const = default;
};

// The queue as kept, as it must come back after a restart: paused, an item that was running
// waiting again and marked interrupted, ids never reused.
QueueSnapshot restored_queue(QueueSnapshot kept);

// Whether every item after this failure would meet it as well: no space, no usable folder, no
// engine or FFmpeg, YouTube asking to verify.
bool failure_stops_queue(const AppError& error);

class DownloadQueue {
public:
    // `lasting` is false for a running item's new figures, which need not survive a restart;
    // true for every change of the queue itself. Called in the order of the changes, one at a
    // time, with the queue locked: it must not call the queue back.
    using Listener = std::function<void(const QueueSnapshot&, bool lasting)>;

    DownloadQueue(AppHandle& app, RuntimeState& state, QueueSnapshot start, Listener listener);
    // Stops the running item as the end of the process would (it stays running in what was
    // kept, for the next start to run again), then the thread.
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    struct Added {
        std::vector<std::uint64_t> ids;
        // The places in the call of requests left out: the same video, kind and folder as an
        // item already there or earlier in the call.
        std::vector<std::size_t> duplicates;
        // The places of requests the download job would refuse, with its error.
        std::vector<std::pair<std::size_t, AppError>> refused;
    };
    // Each request may carry the listing's reason why its video cannot be had.
    struct Request {
        DownloadRequest request;
        std::optional<std::string> unavailable_reason;
    };
    Added enqueue(std::vector<Request> requests);

    QueueSnapshot snapshot() const;

    // A waiting or finished item is removed; the running one is stopped, its files removed.
    // False when there is no such item.
    bool cancel(std::uint64_t id);
    // A failed or skipped item waits again. False when there is no such item in those states.
    bool retry(std::uint64_t id);
    // No item starts any more; the running one stops and waits again.
    void pause();
    void resume();
    // Removes the done, failed and skipped items.
    void clear_finished();

    // Waits until no item can start: the queue is paused or has nothing waiting or running.
    void wait_until_idle();

private:
    enum class Stop { none, remove, pause, end };

    void run();
    void run_item(std::unique_lock<std::mutex>& lock, std::uint64_t id);
    void settle(std::uint64_t id, const Result<DownloadResult>& result, double seconds);
    void update_progress(std::uint64_t id, const DownloadProgress& progress);
    void changed(bool lasting);
    QueueItem* find(std::uint64_t id);
    QueueItem* first_waiting();
    void stop_running(Stop stop);

    class ItemApp;

    AppHandle& app_;
    RuntimeState& state_;
    Listener listener_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    QueueSnapshot queue_;
    // The running item, its reservation's number and how it is being stopped.
    std::optional<std::uint64_t> running_;
    std::uint64_t running_number_ = 0;
    Stop stop_ = Stop::none;
    bool ending_ = false;
    std::chrono::steady_clock::time_point last_progress_{};
    std::string last_stage_;
    std::thread thread_;
};

}  // namespace tovra
