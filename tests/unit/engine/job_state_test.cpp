#include "engine/job_state.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(RuntimeState, SlotGuardsDownloadsAndUpdates) {
    RuntimeState state;
    EXPECT_TRUE(state.check_download_allowed());
    EXPECT_TRUE(state.check_update_allowed());
    EXPECT_FALSE(state.request_cancel()) << "nothing to cancel while idle";
    EXPECT_FALSE(state.consume_cancel_request()) << "an idle cancel sets no flag";

    state.claim(ActiveDownload{"/tmp", "T [i]", 42});
    EXPECT_EQ(state.check_download_allowed().error(), make_error(errors::busy_download_running));
    EXPECT_EQ(state.check_update_allowed().error(), make_error(errors::busy_update_during_download));

    const auto cancelled = state.request_cancel();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->pid, 42u);
    EXPECT_EQ(cancelled->file_stem, "T [i]");

    state.release();
    EXPECT_TRUE(state.check_download_allowed());
    EXPECT_TRUE(state.consume_cancel_request());
    EXPECT_FALSE(state.consume_cancel_request()) << "consuming clears the flag";
}

TEST(RuntimeState, LateCancelDoesNotReachTheNextJob) {
    RuntimeState state;
    state.claim(ActiveDownload{"/tmp", "a", 1});
    state.release();
    EXPECT_FALSE(state.consume_cancel_request());
    // The cancel copied the record before the release but sets its flag after the consume.
    state.claim(ActiveDownload{"/tmp", "a", 1});
    ASSERT_TRUE(state.request_cancel());
    state.reset_cancel_request();  // the next job starts
    EXPECT_FALSE(state.consume_cancel_request());
}

}  // namespace
}  // namespace tovra
