#include "engine/download_job.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "engine/cancellation.h"
#include "engine/download_arguments.h"
#include "engine/progress.h"
#include "engine/engine_update.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::TempDir;
using test_support::TestApp;

constexpr const char* video_link = "https://www.youtube.com/watch?v=abc123DEF45";

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Waits for something the child does; the bound only keeps a broken test from hanging.
template <class Condition>
bool eventually(Condition&& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class DownloadJob : public ::testing::Test {
protected:
    DownloadRequest request(std::uint16_t quality = 720) const {
        return DownloadRequest{video_link, "Fake: video", "abc123DEF45", quality, downloads.path().string(), 1000};
    }

    void script_download(json steps) { test_support::install_fake_engine(app_dir.path(), {{"download", steps}}); }

    std::filesystem::path target() const { return downloads.path() / "Fake video [abc123DEF45].mp4"; }
    std::string output_arg() const { return (downloads.path() / "Fake video [abc123DEF45].%(ext)s").string(); }

    std::vector<std::string> stages() const {
        std::vector<std::string> names;
        for (const auto& progress : app.emitted) names.push_back(progress.stage);
        return names;
    }

    std::size_t engine_runs() const { return test_support::fake_engine_runs(app_dir.path()).size(); }

    TempDir app_dir;
    TempDir downloads;
    TestApp app{app_dir.path()};
    RuntimeState state;
};

TEST_F(DownloadJob, RunsYtDlpAndReturnsTheMergedFile) {
    test_support::install_fake_engine(app_dir.path());
    const auto result = download_video(app, state, request(480));
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, target().string());
    EXPECT_EQ(stages(), (std::vector<std::string>{"fetching", "downloading_video", "downloading_video", "merging"}));
    EXPECT_EQ(app.emitted.front(), fetching_progress());
    EXPECT_EQ(app.emitted[1].percent, 50.0);
    EXPECT_EQ(app.emitted[1].speed, "1.00MiB/s");
    EXPECT_EQ(names_in(downloads.path()), std::set<std::string>{target().filename()});

    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 26u);
    EXPECT_EQ(runs[0][16], app_dir.path().string()) << "FFmpeg lies beside the engine";
    EXPECT_EQ(runs[0][18], format_selector(480));
    EXPECT_EQ(runs[0][24], output_arg());
    EXPECT_EQ(runs[0][25], video_link);
    EXPECT_TRUE(state.check_download_allowed()) << "the slot is free again";
}

TEST_F(DownloadJob, ReadsProgressFromBothStreamsAndTheLastReportedPath) {
    const auto elsewhere = downloads.path() / "elsewhere.mp4";
    script_download(json::array({
        {{"stderr", "TOVRA_PROGRESS|10%|1MiB|NA|N/A|Unknown|none|mp4a\r\n[VideoConvertor] Converting\n"}},
        {{"stderr", "TOVRA_FILE|" + target().string() + "\n"}},
        {{"write_file", {{"path", elsewhere.string()}, {"content", "x"}}}},
        {{"stdout", "TOVRA_FILE|/nowhere.mp4\nTOVRA_FILE|  " + elsewhere.string() + " \n"}},
    }));
    const auto result = download_video(app, state, request());
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(result->file_path, elsewhere.string());
    EXPECT_EQ(stages(), (std::vector<std::string>{"fetching", "downloading_audio", "merging"}));
    EXPECT_EQ(app.emitted[1].total, std::nullopt);
    EXPECT_EQ(app.emitted[1].eta, std::nullopt);
}

TEST_F(DownloadJob, FallsBackToTheTargetWhenTheReportedPathIsMissing) {
    script_download(json::array({
        {{"write_file", {{"path", "{output:mp4}"}, {"content", "x"}}}},
        {{"stdout", "TOVRA_FILE|/nowhere/at/all.mp4\n"}},
    }));
    EXPECT_EQ(download_video(app, state, request())->file_path, target().string());
}

TEST_F(DownloadJob, FailedRunsAreClassifiedAndLeaveNothing) {
    struct Case {
        const char* name;
        json ending;
        CatalogueEntry expected;
        std::string details;
    };
    const Case cases[] = {
        {"exit code", {{"exit", 1}}, errors::restricted_private, "ERROR: Private video\n"},
        {"signal", {{"signal", 9}}, errors::restricted_private, "ERROR: Private video\n"},
        {"clean exit, nothing merged", {{"exit", 0}}, errors::merge_failed, "ERROR: Private video\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json steps = json::array({
            {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
            {{"write_file", {{"path", "{output:f140.m4a}"}, {"content", "a"}}}},
            {{"write_file", {{"path", "{output:temp.mp4}"}, {"content", "m"}}}},
            {{"stderr", "ERROR: Private video"}},
        });
        if (c.expected.code != "merge_failed") {
            // yt-dlp converts straight into the final name: a broken file there must go too.
            steps.push_back({{"write_file", {{"path", "{output:mp4}"}, {"content", "half"}}}});
        }
        steps.push_back(c.ending);
        script_download(steps);
        const auto result = download_video(app, state, request());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), make_error(c.expected, c.details));
        EXPECT_TRUE(names_in(downloads.path()).empty()) << *names_in(downloads.path()).begin();
        EXPECT_TRUE(state.check_download_allowed());
    }
}

TEST_F(DownloadJob, PreflightFailuresComeInOrderAndStartNothing) {
    test_support::install_fake_engine(app_dir.path());
    const auto file = downloads.path() / "file.txt";
    std::ofstream(file) << "x";

    auto bad_link = request();
    bad_link.url = "https://vimeo.com/1";
    bad_link.quality = 1080;
    EXPECT_EQ(download_video(app, state, bad_link).error().code, "invalid_url");

    auto bad_quality = request(1080);
    bad_quality.output_dir = file.string();
    EXPECT_EQ(download_video(app, state, bad_quality).error(), make_error(errors::invalid_quality));
    EXPECT_EQ(download_video(app, state, request(0)).error(), make_error(errors::invalid_quality));

    auto bad_folder = request();
    bad_folder.output_dir = file.string();
    EXPECT_EQ(download_video(app, state, bad_folder).error(), make_error(errors::invalid_folder));

    auto huge = request();
    huge.estimated_bytes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(download_video(app, state, huge).error().code, "no_space");

    auto lost = TestApp::without_directory("No such file or directory (os error 2)");
    EXPECT_EQ(download_video(lost, state, request()).error(), make_error(errors::ffmpeg_missing));

    app.emit_error = "the page is gone";
    EXPECT_EQ(download_video(app, state, request()).error(), make_error(errors::event_failed, "the page is gone"));
    app.emit_error.reset();

    EXPECT_EQ(engine_runs(), 0u);
    EXPECT_TRUE(names_in(downloads.path()) == std::set<std::string>{"file.txt"});

    std::filesystem::remove(app_dir.path() / "yt-dlp");
    const auto missing = download_video(app, state, request());
    EXPECT_EQ(missing.error().code, "engine_missing");
    EXPECT_NE(missing.error().details->find("os error"), std::string::npos) << *missing.error().details;
    EXPECT_TRUE(state.check_download_allowed());
}

TEST_F(DownloadJob, NamesNeverOverwriteAndPercentSignsStayLiteral) {
    test_support::install_fake_engine(app_dir.path());
    std::ofstream(target()) << "earlier";
    auto titled = request();
    titled.title = "100% %(uploader)s";
    ASSERT_TRUE(download_video(app, state, request()));
    ASSERT_TRUE(download_video(app, state, titled));
    const auto runs = test_support::fake_engine_runs(app_dir.path());
    EXPECT_EQ(runs[0][24], (downloads.path() / "Fake video [abc123DEF45] (2).%(ext)s").string());
    EXPECT_EQ(runs[1][24], (downloads.path() / "100%% %%(uploader)s [abc123DEF45].%(ext)s").string());
}

class RunningDownload : public DownloadJob {
protected:
    void start(json extra_steps = json::array()) {
        json steps = json::array({
            {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
            {{"spawn_sleeper", 30}},
            {{"stdout", "TOVRA_PROGRESS|5%|1MiB|20MiB|1MiB/s|00:19|avc1|none\n"}},
        });
        for (const auto& step : extra_steps) steps.push_back(step);
        steps.push_back({{"sleep", 30}});
        script_download(steps);
        job = std::async(std::launch::async, [this] { return download_video(app, state, request()); });
        ASSERT_TRUE(eventually([&] { return !state.check_download_allowed(); })) << "the job claims the slot";
        ASSERT_TRUE(eventually([&] { return names_in(downloads.path()).size() == 1; }));
    }

    std::future<Result<DownloadResult>> job;
};

TEST_F(RunningDownload, RefusesASecondDownloadAndAnUpdate) {
    start();
    EXPECT_EQ(download_video(app, state, request()).error(), make_error(errors::busy_download_running));
    EXPECT_EQ(update_engine(app, state).error(), make_error(errors::busy_update_during_download));
    ASSERT_TRUE(cancel_download(state));
    EXPECT_EQ(job.get().error(), make_error(errors::cancelled));
}

TEST_F(RunningDownload, CancelStopsTheWholeTreeAndLeavesNoFiles) {
    start();
    const auto running = state.request_cancel();  // only to learn the pid; the flag is set anyway
    ASSERT_TRUE(running);
    ASSERT_TRUE(cancel_download(state));
    const auto result = job.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), make_error(errors::cancelled));
    EXPECT_TRUE(names_in(downloads.path()).empty());
    EXPECT_TRUE(eventually([&] { return ::kill(-static_cast<pid_t>(running->pid), 0) != 0; }))
        << "no process of the download's group survives";
    EXPECT_TRUE(state.check_download_allowed());
    EXPECT_TRUE(cancel_download(state)) << "nothing to cancel any more";
}

TEST_F(DownloadJob, StaleCancelDoesNotCancelTheNextDownload) {
    // A cancel that meets the natural end sets its flag after the job consumed it.
    state.claim(ActiveDownload{downloads.path(), "gone", 0x7ffffff0});
    ASSERT_TRUE(cancel_download(state));
    state.release();
    test_support::install_fake_engine(app_dir.path());
    EXPECT_TRUE(download_video(app, state, request()));
}

}  // namespace
}  // namespace tovra
