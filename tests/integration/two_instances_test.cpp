// Two hosts of one user at the same time, as the headless host beside the window: neither may
// lose the other's files, whether by choosing the same name or by tidying up after a killed
// run; and a recorded folder that no longer answers holds up neither host.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../support/fake_engine.h"
#include "../support/headless_process.h"
#include "../support/process_table.h"

namespace tovra {
namespace {

using nlohmann::json;
using test_support::eventually;
using test_support::HeadlessProcess;
using test_support::names_in;
using test_support::TempDir;

class TwoInstances : public ::testing::Test {
protected:
    void SetUp() override { executable = test_support::install_headless(app_dir.path()); }

    json download_call(const std::string& id) const {
        return json{{"id", id},
                    {"cmd", "download_video"},
                    {"args",
                     {{"request",
                       {{"url", "https://www.youtube.com/watch?v=abc123DEF45"}, {"title", "Talk"},
                        {"videoId", "abc123DEF45"}, {"quality", 360}, {"outputDir", downloads.path().string()}}}}}};
    }

    // What a host killed mid-download leaves: its record, no longer held by anyone.
    void leave_dead_record(const std::string& name, const std::string& stem) const {
        std::filesystem::create_directories(records());
        std::ofstream(records() / name, std::ios::binary)
            << downloads.path().string() << std::string(1, '\0') << stem << std::string(1, '\0');
    }

    std::filesystem::path records() const { return data_home.path() / "tovra" / "unfinished-downloads"; }
    std::vector<std::string> environment() const { return {"XDG_DATA_HOME=" + data_home.path().string()}; }

    TempDir data_home, app_dir, downloads;
    std::filesystem::path executable;
};

TEST_F(TwoInstances, ASecondDownloadOfTheSameVideoTakesAnotherNameAndLeavesTheFirstAlone) {
    // The first run hands the script to the second, which fails at once; then it waits to be
    // let go and finishes its file from its temporary one.
    const json failing = json::array({{{"stderr", "ERROR: something went wrong\n"}}, {{"exit", 1}}});
    test_support::install_fake_engine(
        app_dir.path(),
        {{"download", json::array({
                          {{"set_scenario", {{"download", failing}}}},
                          {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
                          {{"wait_for_file", {{"path", "{dir}/go-on"}, {"seconds", 60}}}},
                          {{"write_file", {{"path", "{output:mp4}"}, {"content", "mp4"}}}},
                          {{"stdout", "TOVRA_FILE|{output:mp4}\n"}},
                      })}});
    HeadlessProcess first(executable, environment());
    first.send(download_call("first"));
    const auto first_part = downloads.path() / "Talk [abc123DEF45].f137.mp4.part";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(first_part); }));

    HeadlessProcess second(executable, environment());
    second.send(download_call("second"));
    EXPECT_EQ(second.answer("second")["error"]["code"], "download_failed");
    EXPECT_EQ(second.finish(), 0);
    const auto runs = test_support::fake_engine_runs(app_dir.path());
    ASSERT_EQ(runs.size(), 2u);
    const auto output_of = [](const std::vector<std::string>& run) {
        return run.at(static_cast<std::size_t>(std::find(run.begin(), run.end(), "--output") - run.begin()) + 1);
    };
    EXPECT_EQ(std::filesystem::path(output_of(runs[1])).filename(), "Talk [abc123DEF45] (2).%(ext)s");
    EXPECT_TRUE(std::filesystem::exists(first_part)) << "the second run's clean-up took the first's file";

    std::ofstream(app_dir.path() / "go-on");
    const auto answer = first.answer("first");
    EXPECT_EQ(answer["ok"]["filePath"], (downloads.path() / "Talk [abc123DEF45].mp4").string()) << answer.dump();
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(names_in(downloads.path()), (std::set<std::string>{"Talk [abc123DEF45].mp4", "Talk [abc123DEF45].f137.mp4.part"}));
}

// Two hosts that download the same video at the same moment take the first two names, never
// a later one while an earlier is free.
TEST_F(TwoInstances, SimultaneousDownloadsOfTheSameVideoTakeTheFirstFreeNames) {
    test_support::install_fake_engine(app_dir.path(),
                                      {{"download", json::array({
                                                        {{"write_file", {{"path", "{output:mp4}"}, {"content", "mp4"}}}},
                                                        {{"stdout", "TOVRA_FILE|{output:mp4}\n"}},
                                                    })}});
    HeadlessProcess one(executable, environment());
    HeadlessProcess other(executable, environment());
    const std::set<std::string> first_two{"Talk [abc123DEF45].mp4", "Talk [abc123DEF45] (2).mp4"};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string id = std::to_string(round);
        one.send(download_call(id));
        other.send(download_call(id));
        const auto first = one.answer(id);
        const auto second = other.answer(id);
        ASSERT_TRUE(first.contains("ok") && second.contains("ok")) << first.dump() << second.dump();
        EXPECT_EQ(names_in(downloads.path()), first_two);
        for (const auto& name : names_in(downloads.path())) std::filesystem::remove(downloads.path() / name);
    }
    EXPECT_EQ(one.finish(), 0);
    EXPECT_EQ(other.finish(), 0);
}

TEST_F(TwoInstances, AStartingHostSparesTheFilesOfAStemThatARunningDownloadHolds) {
    test_support::install_fake_engine(
        app_dir.path(), {{"download", json::array({
                                          {{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
                                          {{"write_file", {{"path", "{output:f140.m4a}"}, {"content", "a"}}}},
                                          {{"sleep", 60}},
                                      })}});
    HeadlessProcess running(executable, environment());
    running.send(download_call("running"));
    const std::set<std::string> running_files{"Talk [abc123DEF45].f137.mp4.part", "Talk [abc123DEF45].f140.m4a"};
    ASSERT_TRUE(eventually([&] { return names_in(downloads.path()) == running_files; }));
    // An earlier host was killed while downloading the same video, and another while
    // downloading something else; both left their records.
    leave_dead_record("download-killed1", "Talk [abc123DEF45]");
    leave_dead_record("download-killed2", "Other [zzz]");
    std::ofstream(downloads.path() / "Other [zzz].f137.mp4.part") << "left behind";

    HeadlessProcess starting(executable, environment());
    // The other killed download's files going shows that the start-up has done its work.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(downloads.path() / "Other [zzz].f137.mp4.part"); }));
    EXPECT_EQ(names_in(downloads.path()), running_files);
    EXPECT_TRUE(names_in(records()).contains("download-killed1")) << "kept for a start when the stem is free";
    EXPECT_FALSE(names_in(records()).contains("download-killed2"));
    EXPECT_EQ(starting.finish(), 0);

    running.send(json{{"id", "cancel"}, {"cmd", "cancel_download"}, {"args", json::object()}});
    EXPECT_EQ(running.answer("running")["error"]["code"], "cancelled");
    EXPECT_EQ(running.finish(), 0);
}

TEST_F(TwoInstances, AFolderThatNoLongerAnswersHoldsUpNoCommand) {
    const TempDir share;
    const auto gone = share.path() / "gone";
    // A host was killed while downloading to a share that has gone away since.
    std::filesystem::create_directories(records());
    std::ofstream(records() / "download-killed1", std::ios::binary)
        << gone.string() << std::string(1, '\0') << "Talk [abc123DEF45]" << std::string(1, '\0');
    auto environment = this->environment();
    environment.push_back(std::string("LD_PRELOAD=") + TOVRA_UNANSWERING_FOLDER_LIBRARY);
    environment.push_back("TOVRA_TEST_UNANSWERING=" + gone.string());
    // The sanitizer build's runtime would refuse a library loaded before it.
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    test_support::install_fake_engine(app_dir.path());

    HeadlessProcess host(executable, environment);
    host.send(json{{"id", 1}, {"cmd", "get_app_status"}, {"args", json::object()}});
    EXPECT_TRUE(host.answer(1).contains("ok"));
    host.send(download_call("download"));
    EXPECT_EQ(host.answer("download")["ok"]["filePath"], (downloads.path() / "Talk [abc123DEF45].mp4").string());
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tovra
