// A host killed mid-download cannot clean up after itself; the next one to start does, for
// that download only, and never for one that another running host still owns.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/process_table.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::eventually;
using test_support::HeadlessProcess;
using test_support::TempDir;

// A folder that cannot be opened gives an empty set instead of throwing, so a folder not yet
// created counts as having no files.
std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) names.insert(entry.path().filename());
    return names;
}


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

}  // namespace
}  // namespace tovra
