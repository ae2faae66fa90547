/*
 * Owns the download queue for one running instance and ties it to its file and to the page. The
 * constructor takes the lock, loads the file and creates the queue with a callback that saves
 * lasting changes and then emits each change it is told of. Without the lock there is no queue,
 * and queue() answers with the reason instead. A file that cannot be used is set aside, and
 * page_form reports that once.
 */
#include "shell/queue_service.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/json_reader.h"
#include "platform/regular_file.h"
#include "platform/user_data_folder.h"
#include "shell/queue_contract.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// Some 1,500 bytes an item: room for tens of thousands, and nothing that would take long to read.
constexpr std::uint64_t queue_file_limit = 64ull * 1024 * 1024;

// In UTC and exact to the second, so two files set aside within one second share a stamp;
// set_aside tells them apart by a number.
std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Renames whatever is at the name, a link or FIFO as itself, never what it points to.
std::string set_aside(const fs::path& path) {
    const std::string stamp = utc_stamp();
    for (int n = 0; n < 100; ++n) {
        fs::path aside = path;
        aside += ".broken-" + stamp + (n == 0 ? "" : "-" + std::to_string(n));
        std::error_code error;
        // A rename can silently replace an existing file, so a name that is already taken is
        // passed over: first the plain stamp, then "-1" up to "-99".
        if (fs::symlink_status(aside, error).type() != fs::file_type::not_found) continue;
        fs::rename(path, aside, error);
        if (!error) return aside.string();
    }
    // Nowhere to put it: it would be overwritten by the next change, which is all that is left.
    return path.string();
}

}  // namespace

fs::path queue_file_path() { return platform::user_data_folder() / "tovra" / "queue.json"; }

// A missing file is an ordinary first start and gives an empty queue with no problem. An unusable
// one is moved away and gives an empty queue that is paused, together with the reason.
LoadedQueue load_queue_file(const fs::path& path) {
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found) return {};
    const auto problem = [&](std::string reason) {
        QueueSnapshot empty;
        empty.paused = true;
        return LoadedQueue{std::move(empty), QueueFileProblem{set_aside(path), std::move(reason)}};
    };
    // A link is refused as itself: the queue file is ours, not something elsewhere.
    if (fs::is_symlink(fs::symlink_status(path, error))) return problem(path.string() + " is a link");
    auto text = platform::read_regular_file(path, queue_file_limit);
    if (!text) return problem(std::move(text).error());
    auto value = platform::read_json(*text);
    if (!value) return problem("not JSON: " + value.error().text);
    auto queue = decode_kept_queue(*value);
    if (!queue) return problem(std::move(queue).error());
    return LoadedQueue{restored_queue(std::move(queue).value()), std::nullopt};
}

QueueService::QueueService(AppHandle& app, RuntimeState& state) : app_(app), path_(queue_file_path()) {
    std::error_code ignored;
    fs::create_directories(path_.parent_path(), ignored);
    // Three outcomes: an error, an empty result when another instance holds the lock, or the lock
    // itself, which is kept in a member.
    auto lock = platform::try_lock_file(path_.parent_path() / "queue.lock");
    if (!lock) {
        lock_problem_ = "the queue's lock cannot be taken: " + lock.error();
        return;
    }
    if (!*lock) {
        lock_problem_ = "another running instance of TOVRA runs the download queue";
        return;
    }
    lock_.emplace(std::move(**lock));
    // Only after the lock is held, since loading may rename the file, and another instance could
    // be using it.
    auto loaded = load_queue_file(path_);
    problem_ = std::move(loaded.problem);
    queue_ = std::make_unique<DownloadQueue>(
        app, state, std::move(loaded.queue), [this](const QueueSnapshot& queue, bool lasting) {
            // A change that is not lasting goes to the page but not to disk. A failed write is
            // only reported on standard error, and the page still hears of the change.
            if (lasting) {
                if (auto kept = platform::replace_file_durably(path_, kept_text_.text(queue)); !kept) {
                    std::fprintf(stderr, "tovra: the queue could not be kept: %s\n", kept.error().c_str());
                }
            }
            (void)app_.emit_queue_changed(page_queue_json(queue));
        });
}

Result<DownloadQueue*> QueueService::queue() {
    if (!queue_) return fail(make_error(errors::busy_app_busy, lock_problem_));
    return queue_.get();
}

nlohmann::ordered_json QueueService::page_form(bool tell_problem) {
    nlohmann::ordered_json out = queue_ ? page_queue_json(queue_->snapshot()) : nlohmann::ordered_json::object();
    std::lock_guard guard(problem_lock_);
    out["fileProblem"] = nullptr;
    // Cleared under the lock in the same step as it is read, so two calls at once cannot both
    // report it. A caller passing false leaves it for a later one.
    if (tell_problem && problem_) {
        out["fileProblem"] = {{"keptAs", problem_->kept_as}, {"reason", problem_->reason}};
        problem_.reset();
    }
    return out;
}

// Without a queue there is nothing to wait for, so a host that did not get the lock can still end.
void QueueService::wait_until_idle() {
    if (queue_) queue_->wait_until_idle();
}

}  // namespace tovra
