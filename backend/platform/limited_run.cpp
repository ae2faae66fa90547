#include "platform/limited_run.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>

namespace tovra {
namespace {

enum class Stop { no, cancelled, timed_out };

// Stops the child's group when time runs out or the user cancels; the reading thread then
// sees its pipes close and the child reaped. The stop goes through the child, which signals
// the group only while its leader is unreaped: the reader may reap it at any moment, and its
// id may then be given to a stranger before finish() is called.
class GroupWatch {
public:
    GroupWatch(platform::ChildProcess& child, std::chrono::seconds limit, const CancelFlag* cancel)
        : child_(child), end_(std::chrono::steady_clock::now() + limit), cancel_(cancel) {
        thread_ = std::thread([this] { watch(); });
    }
    GroupWatch(const GroupWatch&) = delete;
    GroupWatch& operator=(const GroupWatch&) = delete;
    ~GroupWatch() { finish(); }

    void finish() {
        {
            std::lock_guard guard(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Stop stopped() const { return stopped_.load(); }

private:
    void watch() {
        constexpr auto poll = std::chrono::milliseconds(100);
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, poll, [this] { return finished_; })) {
            Stop stop = Stop::no;
            if (cancel_ != nullptr && cancel_->is_set()) {
                stop = Stop::cancelled;
            } else if (std::chrono::steady_clock::now() >= end_) {
                stop = Stop::timed_out;
            }
            if (stop == Stop::no) continue;
            stopped_ = stop;
            child_.stop();
            return;
        }
    }

    platform::ChildProcess& child_;
    const std::chrono::steady_clock::time_point end_;
    const CancelFlag* cancel_;
    std::atomic<Stop> stopped_{Stop::no};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace

Expected<EngineOutput, LimitedRunFailure> run_with_time_limit(const EngineCommand& command,
                                                              std::chrono::seconds limit, const CancelFlag* cancel,
                                                              std::size_t max_output) {
    auto child = start_streaming(command);
    if (!child) return fail(LimitedRunFailure{false, std::move(child.error())});
    // The child process cuts its output at line feeds and hands over each line without one,
    // plus a final unterminated line at the end; adding the line feed back therefore
    // restores the output exactly, except that an unterminated last line gains one.
    EngineOutput output;
    GroupWatch watch(**child, limit, cancel);
    bool overflowed = false;
    const auto keep = [&](std::string& into, const std::string& bytes) {
        if (overflowed) return;
        if (max_output != 0 && output.stdout_bytes.size() + output.stderr_bytes.size() + bytes.size() + 1 > max_output) {
            overflowed = true;
            (*child)->stop();
            return;
        }
        into.append(bytes).push_back('\n');
    };
    while (auto event = (*child)->next_event()) {
        if (auto* piece = std::get_if<platform::StdoutPiece>(&*event)) {
            keep(output.stdout_bytes, piece->bytes);
        } else if (auto* piece = std::get_if<platform::StderrPiece>(&*event)) {
            keep(output.stderr_bytes, piece->bytes);
        } else if (auto* end = std::get_if<platform::Terminated>(&*event)) {
            output.exit_code = end->exit_code;
        }
    }
    watch.finish();
    if (overflowed) {
        return fail(LimitedRunFailure{true, "it printed more than " + std::to_string(max_output) + " bytes"});
    }
    switch (watch.stopped()) {
        case Stop::cancelled:
            return fail(LimitedRunFailure{true, "cancelled"});
        case Stop::timed_out:
            return fail(LimitedRunFailure{true, "it did not end within " + std::to_string(limit.count()) + " s"});
        case Stop::no:
            break;
    }
    return output;
}

}  // namespace tovra
