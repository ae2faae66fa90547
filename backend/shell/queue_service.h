#pragma once

// The download queue of this user, as a host serves it: restored from <data>/tovra/queue.json
// at start, kept there on every change, told to the page as queue_changed.
//
// One process at a time runs the queue: it holds <data>/tovra/queue.lock for as long as it
// lives. A second host (the headless host beside the window) serves no queue; its queue
// commands answer busy / "التطبيق مشغول حاليًا." with details that say why.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "engine/download_queue.h"
#include "engine/job_state.h"
#include "platform/file_lock.h"
#include "shell/queue_contract.h"

namespace tovra {

// <user data>/tovra/queue.json
std::filesystem::path queue_file_path();

// A queue file that could not be read, set aside under the name it now has.
struct QueueFileProblem {
    std::string kept_as;
    std::string reason;
};

// The queue the file holds, restored (restored_queue). A missing file is an empty queue; one
// that cannot be read (not a regular file, too large, not the queue's JSON) is renamed to
// "queue.json.broken-<UTC time>" and the queue is empty.
struct LoadedQueue {
    QueueSnapshot queue;
    std::optional<QueueFileProblem> problem;
};
LoadedQueue load_queue_file(const std::filesystem::path& path);

class QueueService {
public:
    QueueService(AppHandle& app, RuntimeState& state);

    // Nothing when another process runs the queue; the error then says so.
    Result<DownloadQueue*> queue();

    // The page's form, with "fileProblem" ({"keptAs", "reason"} or null): a queue file set
    // aside at start is told once, in the first answer that asks for it.
    nlohmann::ordered_json page_form(bool tell_problem);

    // Waits until no item can start any more.
    void wait_until_idle();

private:
    AppHandle& app_;
    std::optional<platform::FileLock> lock_;
    std::string lock_problem_;
    std::filesystem::path path_;
    std::mutex problem_lock_;
    std::optional<QueueFileProblem> problem_;
    KeptQueueText kept_text_;
    std::unique_ptr<DownloadQueue> queue_;
};

}  // namespace tovra
