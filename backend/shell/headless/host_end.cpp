#include "shell/headless/host_end.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/cancellation.h"
#include "platform/child_process.h"
#include "platform/end_requests.h"

namespace tovra::headless {
namespace {

// Whoever sets it first decides how the host ends; the other side leaves everything alone.
// Trivially destructible, so the waiting thread may still look at it while the process exits.
std::atomic<bool> end_claimed{false};

bool claim_end() { return !end_claimed.exchange(true); }

constexpr std::chrono::seconds answer_grace{10};

}  // namespace

void end_on_request(RuntimeState& state, PendingCalls& pending) {
    std::thread([&state, &pending] {
        const auto request = platform::wait_for_end_request();
        // The input ended first: run() is returning, and state and pending are going away.
        if (!claim_end()) return;
        // The download's own cancellation first, so that its temporary files go as well; then
        // every other tool run, and whatever was about to start one.
        (void)cancel_download(state);
        state.request_update_cancel();
        platform::stop_all_children();
        // Every call now answers quickly: its child has gone or cannot start. Only a caller
        // that no longer reads, with our output full, could hold an answer up; the tidying is
        // done by then, so the host does not wait for it forever.
        (void)pending.wait_idle_for(answer_grace);
        platform::end_process(request);
    }).detach();
}

bool claim_normal_end() { return claim_end(); }

}  // namespace tovra::headless
