#include "engine/download_queue.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <set>
#include <tuple>

#include "engine/cancellation.h"
#include "engine/download_job.h"
#include "engine/file_naming.h"
#include "engine/unfinished_downloads.h"

namespace tovra {

using namespace std::chrono_literals;

// Routes the job's figures into its item; everything else is the application's.
class DownloadQueue::ItemApp final : public AppHandle {
public:
    ItemApp(DownloadQueue& queue, std::uint64_t id) : queue_(queue), id_(id) {}

    Expected<std::filesystem::path, std::string> application_directory() const override {
        return queue_.app_.application_directory();
    }
    Expected<Done, std::string> emit_progress(const DownloadProgress& progress) override {
        queue_.update_progress(id_, progress);
        return Done{};
    }
    Expected<Done, std::string> emit_update_progress(const EngineUpdateProgress& progress) override {
        return queue_.app_.emit_update_progress(progress);
    }
    Expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        std::string_view title, const std::optional<std::filesystem::path>& starting_folder) override {
        return queue_.app_.pick_folder(title, starting_folder);
    }

private:
    DownloadQueue& queue_;
    std::uint64_t id_;
};

namespace {

// A busy slot is held by a single download or an engine update, each a matter of minutes.
constexpr auto busy_poll = 250ms;
// How soon the end of the process is noticed while the sweep hangs on a folder.
constexpr auto ending_poll = 200ms;

// The start-up sweep's end, shared with the thread that runs it, which may outlive the queue.
struct Sweep {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};
// The page redraws the figures a few times a second at most; the whole queue goes each time.
constexpr auto progress_interval = 250ms;

bool is_finished(QueueItemState state) {
    return state == QueueItemState::done || state == QueueItemState::failed || state == QueueItemState::skipped;
}

std::string_view extension_of(const DownloadRequest& request) { return request.audio_only ? ".m4a" : ".mp4"; }

auto duplicate_key(const DownloadRequest& request) {
    return std::tuple(request.video_id, request.audio_only, request.output_dir);
}

}  // namespace

QueueSnapshot restored_queue(QueueSnapshot kept) {
    kept.paused = true;
    std::uint64_t highest = 0;
    for (auto& item : kept.items) {
        highest = std::max(highest, item.id);
        item.progress.reset();
        if (item.state == QueueItemState::running) {
            item.state = QueueItemState::waiting;
            item.interrupted = true;
        }
    }
    kept.next_id = std::max(kept.next_id, highest + 1);
    return kept;
}

bool failure_stops_queue(const AppError& error) {
    for (const auto& entry : {errors::no_space, errors::invalid_folder, errors::engine_missing, errors::ffmpeg_missing,
                              errors::verification_required, errors::disk_check_failed}) {
        if (error.code == entry.code) return true;
    }
    return false;
}

DownloadQueue::DownloadQueue(AppHandle& app, RuntimeState& state, QueueSnapshot start, Listener listener)
    : app_(app), state_(state), listener_(std::move(listener)), queue_(std::move(start)) {
    thread_ = std::thread([this] { run(); });
}

DownloadQueue::~DownloadQueue() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
        stop_running(Stop::end);
    }
    wake_.notify_all();
    thread_.join();
}

QueueItem* DownloadQueue::find(std::uint64_t id) {
    auto found = std::ranges::find(queue_.items, id, &QueueItem::id);
    return found == queue_.items.end() ? nullptr : &*found;
}

QueueItem* DownloadQueue::first_waiting() {
    auto found = std::ranges::find(queue_.items, QueueItemState::waiting, &QueueItem::state);
    return found == queue_.items.end() ? nullptr : &*found;
}

void DownloadQueue::changed(bool lasting) {
    if (listener_) listener_(queue_, lasting);
    wake_.notify_all();
}

void DownloadQueue::stop_running(Stop stop) {
    if (!running_) return;
    stop_ = stop;
    (void)cancel_download(state_, running_number_);
}

DownloadQueue::Added DownloadQueue::enqueue(std::vector<Request> requests) {
    Added added;
    std::lock_guard guard(lock_);
    std::set<decltype(duplicate_key(DownloadRequest{}))> present;
    for (const auto& item : queue_.items) present.insert(duplicate_key(item.request));
    for (std::size_t place = 0; place < requests.size(); ++place) {
        auto& [request, unavailable] = requests[place];
        if (auto checked = check_download_request(request); !checked) {
            added.refused.emplace_back(place, std::move(checked).error());
            continue;
        }
        if (!present.insert(duplicate_key(request)).second) {
            added.duplicates.push_back(place);
            continue;
        }
        QueueItem item;
        item.id = queue_.next_id++;
        item.request = std::move(request);
        item.unavailable_reason = std::move(unavailable);
        added.ids.push_back(item.id);
        queue_.items.push_back(std::move(item));
    }
    if (!added.ids.empty()) changed(true);
    return added;
}

QueueSnapshot DownloadQueue::snapshot() const {
    std::lock_guard guard(lock_);
    return queue_;
}

bool DownloadQueue::cancel(std::uint64_t id) {
    std::lock_guard guard(lock_);
    if (find(id) == nullptr) return false;
    if (running_ == id) {
        // The job removes its files and ends; settle() then takes the item away.
        stop_running(Stop::remove);
        return true;
    }
    std::erase_if(queue_.items, [id](const QueueItem& item) { return item.id == id; });
    changed(true);
    return true;
}

bool DownloadQueue::retry(std::uint64_t id) {
    std::lock_guard guard(lock_);
    QueueItem* item = find(id);
    if (item == nullptr || (item->state != QueueItemState::failed && item->state != QueueItemState::skipped)) {
        return false;
    }
    item->state = QueueItemState::waiting;
    item->error.reset();
    item->reason.reset();
    item->file_path.reset();
    // Asked again by the user, whatever the listing said.
    item->unavailable_reason.reset();
    changed(true);
    return true;
}

void DownloadQueue::pause() {
    std::lock_guard guard(lock_);
    queue_.paused = true;
    stop_running(Stop::pause);
    changed(true);
}

void DownloadQueue::resume() {
    std::lock_guard guard(lock_);
    queue_.paused = false;
    queue_.pause_reason.reset();
    changed(true);
}

void DownloadQueue::clear_finished() {
    std::lock_guard guard(lock_);
    const auto removed = std::erase_if(queue_.items, [](const QueueItem& item) { return is_finished(item.state); });
    if (removed > 0) changed(true);
}

void DownloadQueue::wait_until_idle() {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] { return ending_ || (!running_ && (queue_.paused || first_waiting() == nullptr)); });
}

void DownloadQueue::update_progress(std::uint64_t id, const DownloadProgress& progress) {
    std::lock_guard guard(lock_);
    QueueItem* item = find(id);
    if (item == nullptr) return;
    item->progress = progress;
    const auto now = std::chrono::steady_clock::now();
    // Each new stage is shown at once; the figures within one at a steady pace.
    if (progress.stage != last_stage_ || now - last_progress_ >= progress_interval) {
        last_progress_ = now;
        last_stage_ = progress.stage;
        changed(false);
    }
}

void DownloadQueue::run() {
    std::unique_lock lock(lock_);
    bool swept = false;
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || (!queue_.paused && first_waiting() != nullptr); });
        if (ending_) return;
        if (!swept) {
            // The files of an item the last process left running must be gone before the item
            // looks for its own file in the folder: a half-written one is not finished. On a
            // thread of its own, since a recorded folder may no longer answer, and the queue must
            // still end when the process does.
            auto sweep = std::make_shared<Sweep>();
            try {
                std::thread([sweep] {
                    recover_unfinished_downloads();
                    std::lock_guard done(sweep->lock);
                    sweep->done = true;
                    sweep->finished.notify_all();
                }).detach();
            } catch (const std::system_error&) {
                sweep->done = true;
            }
            lock.unlock();
            for (bool done = false; !done;) {
                {
                    std::unique_lock waiting(sweep->lock);
                    done = sweep->finished.wait_for(waiting, ending_poll, [&] { return sweep->done; });
                }
                std::lock_guard check(lock_);
                done = done || ending_;
            }
            lock.lock();
            swept = true;
            continue;
        }
        run_item(lock, first_waiting()->id);
    }
}

void DownloadQueue::run_item(std::unique_lock<std::mutex>& lock, std::uint64_t id) {
    QueueItem* item = find(id);
    if (item->unavailable_reason) {
        item->state = QueueItemState::skipped;
        item->reason = std::string(skipped_unavailable);
        changed(true);
        return;
    }
    const DownloadRequest request = item->request;
    // The folder may be on a share that answers slowly: the queue is not held meanwhile.
    lock.unlock();
    const auto existing = file_carrying_id(request.output_dir, request.video_id, extension_of(request));
    lock.lock();
    item = find(id);
    if (item == nullptr || item->state != QueueItemState::waiting || queue_.paused || ending_) return;
    if (existing) {
        // An interrupted item's own file, finished before the kill, or an earlier download's.
        item->state = item->interrupted ? QueueItemState::done : QueueItemState::skipped;
        if (!item->interrupted) item->reason = std::string(skipped_exists);
        item->file_path = existing->string();
        changed(true);
        return;
    }
    auto started = start_download(state_, request);
    if (!started) {
        if (started.error().code == errors::busy_app_busy.code) {
            // A single download or an engine update holds the slot: the item waits its turn.
            wake_.wait_for(lock, busy_poll);
            return;
        }
        item->state = QueueItemState::failed;
        item->error = std::move(started).error();
        changed(true);
        return;
    }
    item->state = QueueItemState::running;
    item->progress.reset();
    // From here on a file of its id is this run's; a kill now marks it interrupted again.
    item->interrupted = false;
    running_ = id;
    running_number_ = started->reservation.number();
    stop_ = Stop::none;
    changed(true);

    lock.unlock();
    ItemApp item_app(*this, id);
    const auto began = std::chrono::steady_clock::now();
    const auto result = finish_download(item_app, *started);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    lock.lock();
    settle(id, result, took.count());
}

void DownloadQueue::settle(std::uint64_t id, const Result<DownloadResult>& result, double seconds) {
    const Stop stop = std::exchange(stop_, Stop::none);
    running_.reset();
    QueueItem* item = find(id);
    if (stop == Stop::end) {
        // Kept as running: the next start runs it again, as after a kill.
        wake_.notify_all();
        return;
    }
    item->progress.reset();
    if (result) {
        // Finished before a cancel could stop it: the file is there, so the item is done.
        item->state = QueueItemState::done;
        item->file_path = result->file_path;
        item->error.reset();
        item->seconds = seconds;
    } else if (result.error().code == errors::cancelled.code) {
        if (stop == Stop::remove) {
            std::erase_if(queue_.items, [id](const QueueItem& each) { return each.id == id; });
        } else {
            // Paused by the user, or stopped from elsewhere (the single download's cancel, the
            // host's end): it waits again, and the queue starts nothing on its own.
            item->state = QueueItemState::waiting;
            queue_.paused = true;
        }
    } else if (failure_stops_queue(result.error())) {
        item->state = QueueItemState::waiting;
        queue_.paused = true;
        queue_.pause_reason = result.error();
    } else if (result.error().code == errors::unavailable.code || result.error().code == "restricted") {
        item->state = QueueItemState::skipped;
        item->reason = std::string(skipped_unavailable);
        item->error = result.error();
    } else {
        item->state = QueueItemState::failed;
        item->error = result.error();
    }
    changed(true);
}

}  // namespace tovra
