// Requests that meet in time, against the scripted engine: of a download and an update, or two
// of either, sent together only one runs; and a cancel sent while a download starts is never
// lost.

#include <signal.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "../support/data_home.h"
#include "../support/fake_engine.h"
#include "../support/release_fixture.h"
#include "engine/cancellation.h"
#include "engine/download_job.h"
#include "engine/engine_update.h"
#include "supply/release_source.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::TempDir;
using test_support::TestApp;

// How long a scripted run waits for the other request to be answered. Reached only when both
// requests run, which is the fault itself.
constexpr int wait_for_the_other_seconds = 10;

class Races : public ::testing::Test {
protected:
    DownloadRequest request() const {
        return DownloadRequest{"https://www.youtube.com/watch?v=abc123DEF45", "Race", "abc123DEF45", 360,
                               downloads.path().string(), 1000, std::nullopt, false, {}, true, {}};
    }

    test_support::ScopedDataHome data_home;  // unfinished-download records go there
    TempDir app_dir;
    TempDir downloads;
    RuntimeState state;
};

enum class Call { download, update };

Result<Done> perform(Call call, RuntimeState& state, const std::filesystem::path& app_dir,
                     const DownloadRequest& request) {
    TestApp app{app_dir};
    if (call == Call::download) {
        auto downloaded = download_video(app, state, request);
        if (!downloaded) return fail(std::move(downloaded).error());
    } else {
        auto updated = update_engine(app, state);
        if (!updated) return fail(std::move(updated).error());
    }
    return Done{};
}

// The refusal the loser of a pair must get from the winner.
AppError refusal(Call winner, Call loser) {
    if (loser == Call::download) {
        return make_error(winner == Call::download ? errors::busy_download_running : errors::busy_app_busy);
    }
    return make_error(winner == Call::download ? errors::busy_update_during_download : errors::busy_app_busy);
}

TEST_F(Races, OfTwoRequestsSentTogetherOnlyOneRuns) {
    // Whichever run starts waits until the other request has its answer; a refused request gets
    // it at once, so only two requests that both run meet the wait's end.
    const json wait = {{"wait_for_file", {{"path", "{dir}/answered"}, {"seconds", wait_for_the_other_seconds}}}};
    test_support::install_fake_engine(
        app_dir.path(),
        {{"download",
          json::array({wait, {{"write_file", {{"path", "{output:mp4}"}, {"content", "mp4"}}}}})},
         {"version", json::array({wait, {{"stdout", "2026.02.02\n"}}})}});
    // The update installs a release whose engine hands every run to the scripted one, so its
    // version check waits like a download does, and downloads after it still follow the script.
    const test_support::SigningKey key;
    const TempDir release_root;
    const test_support::ReleaseServer server(release_root.path());
    test_support::Release(release_root.path() / "latest", key)
        .publish("#!/bin/sh\nexec '" + (app_dir.path() / "yt-dlp").string() + "' \"$@\"\n");
    redirect_release_source(test_support::release_source(server, "latest", key));
    struct OfficialAgain {
        ~OfficialAgain() { redirect_release_source(official_release_source()); }
    } official_again;
    const std::pair<Call, Call> pairs[] = {
        {Call::download, Call::download}, {Call::download, Call::update}, {Call::update, Call::update}};
    for (const auto& [first, second] : pairs) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << "pair " << int(first) << int(second) << ", round " << round);
            std::filesystem::remove(app_dir.path() / "answered");
            for (const auto& entry : std::filesystem::directory_iterator(downloads.path())) {
                std::filesystem::remove(entry.path());
            }
            std::barrier together(2);
            std::optional<Result<Done>> outcomes[2];
            const auto send = [&](int slot, Call call) {
                together.arrive_and_wait();
                outcomes[slot].emplace(perform(call, state, app_dir.path(), request()));
                std::ofstream(app_dir.path() / "answered");
            };
            std::thread one(send, 0, first);
            std::thread other(send, 1, second);
            one.join();
            other.join();

            const bool first_ran = outcomes[0]->has_value();
            ASSERT_NE(first_ran, outcomes[1]->has_value()) << "exactly one of the two runs";
            const int loser = first_ran ? 1 : 0;
            EXPECT_EQ(outcomes[loser]->error(), first_ran ? refusal(first, second) : refusal(second, first));
        }
    }
}

// The fake's process ids, written by each run as it starts.
std::vector<pid_t> started_engines(const std::filesystem::path& app_dir) {
    std::vector<pid_t> pids;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(app_dir / "pids", ignored)) {
        pids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return pids;
}

TEST_F(Races, ACancelWhileTheDownloadStartsIsNeverLost) {
    // Left alone, the engine runs far longer than any round; a lost cancel shows as its success.
    test_support::install_fake_engine(
        app_dir.path(), {{"download", json::array({
                                          {{"write_file", {{"path", "{dir}/pids/{pid}"}, {"content", ""}}}},
                                          {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
                                          {{"sleep", wait_for_the_other_seconds}},
                                          {{"write_file", {{"path", "{output:mp4}"}, {"content", "mp4"}}}},
                                      })}});
    enum class Timing {
        sent_with_the_call,            // cancels from the call on until the first event shows
        right_after_the_first_event,   // from the event itself, before the job goes on
        while_the_engine_starts,       // from another thread, released by the first event
    };
    for (const Timing timing :
         {Timing::sent_with_the_call, Timing::right_after_the_first_event, Timing::while_the_engine_starts}) {
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE(testing::Message() << "timing " << int(timing) << ", round " << round);
            TestApp app{app_dir.path()};
            std::atomic<bool> event_shown = false;
            std::atomic<bool> cancelled_after_event = false;
            std::atomic<bool> go = false;
            const auto release_canceller = [&] {
                event_shown = true;
                go = true;
                go.notify_all();
            };
            std::thread canceller;
            if (timing == Timing::sent_with_the_call) {
                canceller = std::thread([&] {
                    for (;;) {
                        const bool shown = event_shown.load();
                        EXPECT_TRUE(cancel_download(state));
                        if (shown) break;
                    }
                    cancelled_after_event = true;
                    cancelled_after_event.notify_all();
                });
                app.on_emit = [&](const DownloadProgress& progress) {
                    if (progress.stage != "fetching") return;
                    event_shown = true;
                    cancelled_after_event.wait(false);
                };
            } else if (timing == Timing::right_after_the_first_event) {
                app.on_emit = [&](const DownloadProgress& progress) {
                    if (progress.stage == "fetching") {
                        EXPECT_TRUE(cancel_download(state));
                    }
                };
            } else {
                canceller = std::thread([&] {
                    go.wait(false);
                    EXPECT_TRUE(cancel_download(state));
                });
                app.on_emit = [&](const DownloadProgress& progress) {
                    if (progress.stage == "fetching") release_canceller();
                };
            }

            const auto result = download_video(app, state, request());
            release_canceller();  // in case the job failed before its first event
            if (canceller.joinable()) canceller.join();
            ASSERT_FALSE(result) << "the download ran to its end";
            ASSERT_EQ(result.error(), make_error(errors::cancelled));
            for (const pid_t pid : started_engines(app_dir.path())) {
                EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "engine " << pid << " still runs";
            }
            std::filesystem::remove_all(app_dir.path() / "pids");
            EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
        }
    }
}

}  // namespace
}  // namespace tovra
