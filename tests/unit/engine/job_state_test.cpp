/*
 * Exercises the single slot that a download or an update must hold while it runs, and the cancels
 * aimed at its holder. A reservation frees the slot when it is released or destroyed, so the tests
 * use inner scopes to end one job before the next begins. The cancel mark belongs to the
 * reservation: it can arrive before the child process is recorded, and it must not carry over to a
 * later job.
 */
#include "engine/job_state.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// The refusal depends on who holds the slot. During a download, a second download and an update
// each get their own error; during an update both get busy_app_busy.
TEST(RuntimeState, OneHolderAtATime) {
    RuntimeState state;
    {
        auto download = state.reserve_download();
        ASSERT_TRUE(download);
        EXPECT_EQ(state.reserve_download().error(), make_error(errors::busy_download_running));
        EXPECT_EQ(state.reserve_update().error(), make_error(errors::busy_update_during_download));
    }
    {
        auto update = state.reserve_update();
        ASSERT_TRUE(update);
        EXPECT_EQ(state.reserve_download().error(), make_error(errors::busy_app_busy));
        EXPECT_EQ(state.reserve_update().error(), make_error(errors::busy_app_busy));
        EXPECT_FALSE(state.request_cancel()) << "an update is not a download to cancel";
    }
    auto download = state.reserve_download();
    ASSERT_TRUE(download) << "each reservation frees the slot when it goes";
    // The reservation object is still alive here, so the slot is freed by the call and not by the
    // destructor.
    download->release();
    EXPECT_TRUE(state.reserve_update()) << "and so does an explicit release";
}

// Covers a cancel that comes between reserving the slot and starting the child. There is no
// process to hand back yet, so the mark on the reservation is what carries the request forward.
TEST(RuntimeState, CancelBelongsToTheReservedDownload) {
    RuntimeState state;
    EXPECT_FALSE(state.request_cancel()) << "nothing to cancel while idle";

    auto download = state.reserve_download();
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->cancel_requested());
    EXPECT_FALSE(state.request_cancel()) << "no child to stop before it starts";
    EXPECT_TRUE(download->cancel_requested()) << "but the job learns of the cancel";
    // False tells the caller that a cancel is already waiting. The child is recorded all the same,
    // as the next request_cancel returns its pid, 42, with its stem and folder.
    EXPECT_FALSE(download->record_child(ActiveDownload{"/tmp", "T [i]", 42})) << "the child must be stopped at once";

    const auto running = state.request_cancel();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->pid, 42u);
    EXPECT_EQ(running->file_stem, "T [i]");
    EXPECT_EQ(running->output_dir, "/tmp");
    // The result of release says whether the download was cancelled. A second call finds nothing
    // left to release and returns false.
    EXPECT_TRUE(download->release());
    EXPECT_FALSE(download->release()) << "released once";
}

TEST(RuntimeState, ChildOfAnUncancelledDownloadIsRecorded) {
    RuntimeState state;
    auto download = state.reserve_download();
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->record_child(ActiveDownload{"/d", "a", 7}));
    // The same call hands back the child to stop and marks the download as cancelled.
    EXPECT_EQ(state.request_cancel()->pid, 7u);
    EXPECT_TRUE(download->cancel_requested());
}

TEST(RuntimeState, LateCancelDoesNotReachTheNextDownload) {
    RuntimeState state;
    {
        auto first = state.reserve_download();
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->record_child(ActiveDownload{"/tmp", "a", 1}));
        EXPECT_FALSE(first->release());
    }
    // With the slot empty the request is dropped, not kept for whoever reserves next.
    EXPECT_FALSE(state.request_cancel()) << "the cancel arrives after the end";
    {
        auto cancelled = state.reserve_download();
        ASSERT_TRUE(cancelled);
        EXPECT_FALSE(state.request_cancel());
        EXPECT_TRUE(cancelled->release());
    }
    // Follows a download that really was cancelled, so a mark left in the shared state would show
    // up here as a cancel, a refused child or a true release.
    auto next = state.reserve_download();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->cancel_requested());
    EXPECT_TRUE(next->record_child(ActiveDownload{"/tmp", "b", 2}));
    EXPECT_FALSE(next->release());
}

// A cancel aimed at one reservation by its number (the queue's item) leaves the download that
// took the slot after it alone, and reaches its own.
TEST(RuntimeState, ACancelByNumberReachesOnlyThatDownload) {
    RuntimeState state;
    std::uint64_t earlier = 0;
    {
        auto first = state.reserve_download();
        ASSERT_TRUE(first);
        // Kept beyond the scope on purpose: the reservation is gone afterwards, and its number is
        // now stale.
        earlier = first->number();
    }
    auto next = state.reserve_download();
    ASSERT_TRUE(next);
    EXPECT_NE(next->number(), earlier);
    ASSERT_TRUE(next->record_child(ActiveDownload{"/tmp", "b", 2}));
    // The stale number must neither return the running child, pid 2, nor mark its download as
    // cancelled.
    EXPECT_FALSE(state.request_cancel(earlier));
    EXPECT_FALSE(next->cancel_requested());
    const auto stopped = state.request_cancel(next->number());
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->pid, 2u);
    EXPECT_TRUE(next->release());
}

// An update's cancel reaches only the update that holds the slot: neither a download, nor an
// update that starts after it.
TEST(RuntimeState, AnUpdateCancelReachesOnlyTheRunningUpdate) {
    RuntimeState state;
    state.request_update_cancel();  // nothing runs: nothing to reach
    {
        auto download = state.reserve_download();
        ASSERT_TRUE(download);
        // The slot is taken, but by a download, so the update's cancel has to pass it by.
        state.request_update_cancel();
        EXPECT_FALSE(download->cancel_requested());
        EXPECT_FALSE(download->release());
    }
    {
        auto update = state.reserve_update();
        ASSERT_TRUE(update);
        EXPECT_FALSE(update->cancel_flag().is_set());
        state.request_update_cancel();
        EXPECT_TRUE(update->cancel_flag().is_set());
        // The download's own cancel is not the update's.
        EXPECT_FALSE(state.request_cancel());
    }
    state.request_update_cancel();  // after the end
    auto next = state.reserve_update();
    ASSERT_TRUE(next);
    // Neither the cancel of the previous update nor the one sent while the slot was empty may stop
    // this update.
    EXPECT_FALSE(next->cancel_flag().is_set());
}

}  // namespace
}  // namespace tovra
