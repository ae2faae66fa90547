#include "engine/job_state.h"

namespace tovra {

Result<Done> RuntimeState::check_download_allowed() {
    std::lock_guard guard(lock_);
    if (active_download_) return fail(make_error(errors::busy_download_running));
    return Done{};
}

Result<Done> RuntimeState::check_update_allowed() {
    std::lock_guard guard(lock_);
    if (active_download_) return fail(make_error(errors::busy_update_during_download));
    return Done{};
}

void RuntimeState::reset_cancel_request() { cancel_requested_.store(false); }

void RuntimeState::claim(ActiveDownload download) {
    std::lock_guard guard(lock_);
    active_download_ = std::move(download);
}

void RuntimeState::release() {
    std::lock_guard guard(lock_);
    active_download_.reset();
}

bool RuntimeState::consume_cancel_request() { return cancel_requested_.exchange(false); }

std::optional<ActiveDownload> RuntimeState::request_cancel() {
    std::optional<ActiveDownload> copy;
    {
        std::lock_guard guard(lock_);
        copy = active_download_;
    }
    // The flag is set only after the lock is released; the job empties the slot before it
    // consumes the flag, so a late cancel leaves a stale flag that the next job resets.
    if (copy) cancel_requested_.exchange(true);
    return copy;
}

}  // namespace tovra
