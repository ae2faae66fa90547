// A host killed mid-download cannot clean up after itself; the next one to start does, for
// that download only, and never for one that another running host still owns. A kill while the
// real FFmpeg converts the sound alone (Opus to AAC) leaves the fetched stream and the
// conversion's output under the stem's plain names; the next start removes both, and a file of
// the same stem that was there before stays (against Debian 12's yt-dlp and the current one).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/process_table.h"
#include "../support/real_engines.h"
#include "../support/stream_fixture.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::eventually;
using test_support::HeadlessProcess;
using test_support::Engine;
using test_support::engines;
using test_support::StreamFfmpeg;
using test_support::StreamServer;
using test_support::names_in;
using test_support::TempDir;


// Three hosts share one data home: the first is killed during its download, the second starts
// while that download still runs, and the third starts after the kill and has to clean up.
TEST(CrashRecovery, TheNextStartRemovesOnlyTheKilledDownloadsTemporaryFiles) {
    TempDir data_home, app_dir, downloads;
    const std::vector<std::string> environment{"XDG_DATA_HOME=" + data_home.path().string()};
    const auto records = data_home.path() / "tovra" / "unfinished-downloads";
    const auto executable = test_support::install_headless(app_dir.path());
    // The process id is written before the two temporary files, so it can be read once both are
    // there. The long sleep keeps the download unfinished until the host is killed.
    test_support::install_fake_engine(
        app_dir.path(), {{"download", json::array({
                                          {{"write_file", {{"path", "{dir}/download.pid"}, {"content", "{pid}"}}}},
                                          {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
                                          {{"write_file", {{"path", "{output:f140.m4a}"}, {"content", "a"}}}},
                                          {{"sleep", 60}},
                                      })}});
    // The first two share the download's title and id but belong to longer names; the third has
    // its exact base name but no temporary ending. A clean-up that matched by prefix alone would
    // delete all three.
    const std::set<std::string> strangers{"Talk [abc123DEF45] (2).f137.mp4.part",
                                          "Talk [abc123DEF45] - full interview.mkv.part", "Talk [abc123DEF45].mp4.bak"};
    for (const auto& name : strangers) std::ofstream(downloads.path() / name) << "someone else's";

    std::optional<HeadlessProcess> crashing(std::in_place, executable, environment);
    crashing->send(json{{"id", "download"},
                        {"cmd", "download_video"},
                        {"args",
                         {{"request",
                           {{"url", "https://www.youtube.com/watch?v=abc123DEF45"}, {"title", "Talk"},
                            {"videoId", "abc123DEF45"}, {"quality", 360}, {"outputDir", downloads.path().string()}}}}}});
    // Three strangers and two temporary files make five names.
    ASSERT_TRUE(eventually([&] { return names_in(downloads.path()).size() == strangers.size() + 2; }));
    ASSERT_EQ(names_in(records).size(), 1u);

    // A second instance starting meanwhile leaves the running download alone.
    {
        HeadlessProcess other(executable, environment);
        other.send(json{{"id", 1}, {"cmd", "cancel_download"}, {"args", json::object()}});
        EXPECT_EQ(other.answer(1)["ok"], nullptr);
        EXPECT_EQ(other.finish(), 0);
    }
    // The second host has exited by now, so any file its start had removed would be missing from
    // this count.
    EXPECT_EQ(names_in(downloads.path()).size(), strangers.size() + 2);

    crashing.reset();  // SIGKILL: no clean-up of any kind
    pid_t engine = 0;
    std::ifstream(app_dir.path() / "download.pid") >> engine;
    // A missing or unreadable file leaves 0. This guard matters because kill with -0 would signal
    // the test's own process group, and with -1 every process it may signal.
    ASSERT_GT(engine, 1);
    ::kill(-engine, SIGKILL);  // should the engine have outlived its host
    ASSERT_EQ(names_in(records).size(), 1u) << "the killed host could not forget its download";

    HeadlessProcess next(executable, environment);
    next.send(json{{"id", 1}, {"cmd", "cancel_download"}, {"args", json::object()}});
    EXPECT_EQ(next.answer(1)["ok"], nullptr);
    EXPECT_EQ(next.finish(), 0);
    // Comparing the whole set shows both that the two temporary files are gone and that no
    // stranger was taken with them.
    EXPECT_EQ(names_in(downloads.path()), strangers);
    EXPECT_TRUE(names_in(records).empty());
}

class RealCrashRecovery : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        ASSERT_EQ(::access(GetParam().program, X_OK), 0)
            << GetParam().program << " is missing; run `make current-engine` to fetch the " << GetParam().name
            << " yt-dlp";
    }
};

TEST_P(RealCrashRecovery, AKillDuringTheSoundsConversionLeavesNothingAfterTheNextStart) {
    TempDir data_home, app_dir, downloads;
    const StreamServer server;
    const auto executable = test_support::install_headless(app_dir.path());
    test_support::install_stream_engine(app_dir.path(), server.url("/opus-only.mpd"), StreamFfmpeg::stalling);
    const std::vector<std::string> environment{"XDG_DATA_HOME=" + data_home.path().string(),
                                               std::string("TOVRA_REAL_YTDLP=") + GetParam().program};
    // Of the same stem, there before: the video of an earlier download, and someone's notes.
    const std::set<std::string> before{"Talk [v].mp4", "Talk [v].txt"};
    for (const auto& name : before) std::ofstream(downloads.path() / name) << "earlier";

    std::optional<HeadlessProcess> crashing(std::in_place, executable, environment);
    crashing->send(json{{"id", "download"},
                        {"cmd", "download_video"},
                        {"args",
                         {{"request",
                           {{"url", "https://www.youtube.com/watch?v=aBc-12_xYz9"}, {"title", "Talk"},
                            {"videoId", "v"}, {"quality", 720}, {"outputDir", downloads.path().string()},
                            {"audioOnly", true}}}}}});
    // FFmpeg has written the M4A and holds on; yt-dlp waits for it with the stream still there.
    const std::set<std::string> converting{"Talk [v].mp4", "Talk [v].txt", "Talk [v].webm", "Talk [v].m4a"};
    ASSERT_TRUE(test_support::eventually([&] { return names_in(downloads.path()) == converting; }))
        << names_in(downloads.path()).size() << " names";
    const auto tools = test_support::tools_of(crashing->pid());
    crashing.reset();  // SIGKILL: no clean-up of any kind
    for (const pid_t tool : tools) ::kill(-tool, SIGKILL);  // should the engine have outlived its host

    HeadlessProcess next(executable, environment);
    next.send(json{{"id", 1}, {"cmd", "cancel_download"}, {"args", json::object()}});
    EXPECT_EQ(next.answer(1)["ok"], nullptr);
    EXPECT_TRUE(test_support::eventually([&] { return names_in(downloads.path()) == before; }))
        << "left: " << *names_in(downloads.path()).rbegin();
    EXPECT_EQ(next.finish(), 0);
    EXPECT_TRUE(names_in(data_home.path() / "tovra" / "unfinished-downloads").empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, RealCrashRecovery, ::testing::ValuesIn(engines), test_support::engine_name);

}  // namespace
}  // namespace tovra
