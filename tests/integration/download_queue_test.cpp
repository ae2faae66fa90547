// The download queue through tovra-headless: items one after the other through the real yt-dlp
// (Debian 12's and the current one) on local streams, a failing item that stops nothing, a
// failure every item would meet that pauses the queue, a host killed at random moments that
// loses, doubles and refetches nothing, and a second host beside the first.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <random>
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
using nlohmann::ordered_json;
using test_support::Engine;
using test_support::engines;
using test_support::HeadlessProcess;
using test_support::StreamServer;
using test_support::names_in;
using test_support::TempDir;

struct Video {
    std::string id;
    std::string title;
};
const std::vector<Video> videos{{"aaaaaaaaaa1", "First talk"}, {"bbbbbbbbbb2", "Second talk"}, {"cccccccccc3", "Third"}};

json request_for(const Video& video, const std::filesystem::path& folder, int number = 0) {
    json request{{"url", "https://www.youtube.com/watch?v=" + video.id},
                 {"title", video.title},
                 {"videoId", video.id},
                 {"quality", 360},
                 {"outputDir", folder.string()}};
    if (number > 0) {
        request["fileNumber"] = number;
        request["fileCount"] = 3;
    }
    return request;
}

// Reads the host's lines, those set aside while waiting for an answer first, until a
// queue_changed payload satisfies `done`, and returns it.
template <class Condition>
ordered_json queue_until(HeadlessProcess& host, Condition&& done) {
    while (!host.seen.empty()) {
        auto line = std::move(host.seen.front());
        host.seen.erase(host.seen.begin());
        if (line.value("event", "") == "queue_changed" && done(line["payload"])) return line["payload"];
    }
    for (;;) {
        auto line = host.read();
        if (line.value("event", "") == "queue_changed" && done(line["payload"])) return line["payload"];
    }
}

bool ended(const ordered_json& queue) { return queue["overall"]["ended"].get<bool>(); }

std::map<std::string, std::string> states_by_video(const ordered_json& queue) {
    std::map<std::string, std::string> states;
    for (const auto& item : queue["items"]) states[item["request"]["videoId"]] = item["state"];
    return states;
}

ordered_json call(HeadlessProcess& host, const std::string& id, const std::string& command, json arguments) {
    host.send(json{{"id", id}, {"cmd", command}, {"args", std::move(arguments)}});
    return host.answer(id);
}

class RealQueue : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        test_support::assert_engine_present(GetParam());
        executable = test_support::install_headless(app_dir.path());
    }

    void start_server(test_support::StreamServerOptions options = {}) {
        server.emplace(std::move(options));
        test_support::install_stream_engine(app_dir.path(), server->page_url());
    }

    std::vector<std::string> environment() const {
        return {"XDG_DATA_HOME=" + data_home.path().string(), std::string("TOVRA_REAL_YTDLP=") + GetParam().program};
    }

    TempDir data_home, app_dir, downloads;
    std::filesystem::path executable;
    std::optional<StreamServer> server;
};

// A list of three whose last entry the listing marked private, with the first pasted twice:
// two numbered files that ffprobe reads, one item skipped, the duplicate left out. After a
// restart the queue is the same, paused; the same video queued again is found in the folder.
TEST_P(RealQueue, ThreeItemsOneUnavailableEndWithTwoFiles) {
    start_server();
    const auto queue_file = data_home.path() / "tovra" / "queue.json";
    {
        HeadlessProcess host(executable, environment());
        json requests = json::array({request_for(videos[0], downloads.path(), 1), request_for(videos[1], downloads.path(), 2),
                                     request_for(videos[2], downloads.path(), 3), request_for(videos[0], downloads.path(), 1)});
        requests[2]["unavailableReason"] = "Private video";
        const auto added = call(host, "add", "enqueue_downloads", {{"requests", requests}});
        ASSERT_EQ(added["ok"]["added"].size(), 3u) << added.dump();
        EXPECT_EQ(added["ok"]["duplicates"], ordered_json::array({3}));
        call(host, "resume", "resume_queue", json::object());
        const auto last = queue_until(host, ended);
        EXPECT_EQ(last["overall"]["done"], 2);
        EXPECT_EQ(last["overall"]["skipped"], 1);
        EXPECT_EQ(last["items"][2]["reason"], "unavailable");
        EXPECT_EQ(host.finish(), 0);
    }
    const std::set<std::string> expected{"01 - First talk [aaaaaaaaaa1].mp4", "02 - Second talk [bbbbbbbbbb2].mp4"};
    ASSERT_EQ(names_in(downloads.path()), expected);
    for (const auto& name : expected) {
        const auto media = test_support::probe_media(downloads.path() / name);
        EXPECT_EQ(media.video_height, 360) << name;
        EXPECT_TRUE(media.has_audio) << name;
    }

    HeadlessProcess again(executable, environment());
    const auto restored = call(again, "get", "get_queue", json::object())["ok"];
    EXPECT_TRUE(restored["paused"].get<bool>());
    EXPECT_EQ(states_by_video(restored),
              (std::map<std::string, std::string>{{videos[0].id, "done"}, {videos[1].id, "done"}, {videos[2].id, "skipped"}}));
    EXPECT_EQ(restored["fileProblem"], nullptr);
    call(again, "clear", "clear_finished_queue", json::object());
    call(again, "add", "enqueue_downloads", {{"requests", json::array({request_for(videos[1], downloads.path())})}});
    call(again, "resume", "resume_queue", json::object());
    const auto last = queue_until(again, ended);
    ASSERT_EQ(last["items"].size(), 1u);
    EXPECT_EQ(last["items"][0]["state"], "skipped");
    EXPECT_EQ(last["items"][0]["reason"], "exists");
    EXPECT_EQ(last["items"][0]["filePath"], (downloads.path() / "02 - Second talk [bbbbbbbbbb2].mp4").string());
    EXPECT_EQ(again.finish(), 0);
    EXPECT_EQ(names_in(downloads.path()), expected);
}

// Killed with SIGKILL at random moments, over and over, while items are fetched slowly enough
// to be caught in every stage; each restart resumes. At the end every item is done once, with
// one file each and nothing else in the folder, and no download is left recorded as unfinished.
TEST_P(RealQueue, KilledAtRandomMomentsLosesDoublesAndRefetchesNothing) {
    test_support::StreamServerOptions slow;
    slow.rate = 400'000;
    start_server(std::move(slow));
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment_ms(0, 2500);
    for (int round = 0; round < 20; ++round) {
        HeadlessProcess host(executable, environment());
        if (round == 0) {
            json requests = json::array();
            for (std::size_t n = 0; n < videos.size(); ++n) requests.push_back(request_for(videos[n], downloads.path()));
            ASSERT_EQ(call(host, "add", "enqueue_downloads", {{"requests", requests}})["ok"]["added"].size(), 3u);
        }
        const auto restored = call(host, "get", "get_queue", json::object())["ok"];
        ASSERT_EQ(restored["items"].size(), videos.size()) << "round " << round << ": " << restored.dump();
        ASSERT_TRUE(restored["paused"].get<bool>() || round == 0);
        EXPECT_EQ(restored["fileProblem"], nullptr);
        call(host, "resume", "resume_queue", json::object());
        std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    }  // each host ends by SIGKILL
    HeadlessProcess host(executable, environment());
    call(host, "resume", "resume_queue", json::object());
    const auto last = queue_until(host, ended);
    EXPECT_EQ(host.finish(), 0);

    EXPECT_EQ(states_by_video(last), (std::map<std::string, std::string>{
                                         {videos[0].id, "done"}, {videos[1].id, "done"}, {videos[2].id, "done"}}))
        << last.dump();
    std::set<std::string> expected;
    for (const auto& video : videos) expected.insert(video.title + " [" + video.id + "].mp4");
    EXPECT_EQ(names_in(downloads.path()), expected);
    for (const auto& name : expected) EXPECT_EQ(test_support::probe_media(downloads.path() / name).video_height, 360);
    EXPECT_TRUE(names_in(data_home.path() / "tovra" / "unfinished-downloads").empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, RealQueue, ::testing::ValuesIn(engines), test_support::engine_name);

class ScriptedQueue : public ::testing::Test {
protected:
    void SetUp() override { executable = test_support::install_headless(app_dir.path()); }
    std::vector<std::string> environment() const { return {"XDG_DATA_HOME=" + data_home.path().string()}; }

    TempDir data_home, app_dir, downloads;
    std::filesystem::path executable;
};

// The first download fails on its own; the two after it run. Then a folder with no room for
// the next item pauses the queue with the reason, the item waiting rather than failed.
TEST_F(ScriptedQueue, AFailureStopsOnlyItsItemAndOneEveryItemWouldMeetPausesTheQueue) {
    const json success = json::parse(R"([
        {"write_file": {"path": "{output:{final_ext}}", "content": "{final_ext}"}},
        {"stdout": "TOVRA_FILE|{output:{final_ext}}\n"}])");
    test_support::install_fake_engine(
        app_dir.path(),
        {{"download", json::array({{{"set_scenario", {{"download", success}}}},
                                   {{"stderr", "ERROR: [youtube] aaaaaaaaaa1: Something unexpected happened\n"}},
                                   {{"exit", 1}}})}});
    HeadlessProcess host(executable, environment());
    json requests = json::array();
    for (const auto& video : videos) requests.push_back(request_for(video, downloads.path()));
    requests.push_back(request_for({"dddddddddd4", "Huge"}, downloads.path()));
    requests[3]["estimatedBytes"] = std::uint64_t{1} << 62;
    call(host, "add", "enqueue_downloads", {{"requests", requests}});
    call(host, "resume", "resume_queue", json::object());
    const auto paused = queue_until(host, [](const ordered_json& queue) { return queue["paused"].get<bool>(); });
    EXPECT_EQ(paused["items"][0]["state"], "failed");
    EXPECT_EQ(paused["items"][0]["error"]["code"], "download_failed");
    EXPECT_EQ(paused["items"][1]["state"], "done");
    EXPECT_EQ(paused["items"][2]["state"], "done");
    EXPECT_EQ(paused["items"][3]["state"], "waiting");
    EXPECT_EQ(paused["pauseReason"]["code"], "no_space");

    // Retried, the failed item runs again, alone: the queue stays paused for the one that waits.
    EXPECT_EQ(call(host, "retry", "retry_queue_item", {{"id", paused["items"][0]["id"]}})["ok"], true);
    EXPECT_EQ(call(host, "cancel", "cancel_queue_item", {{"id", paused["items"][3]["id"]}})["ok"], true);
    call(host, "resume", "resume_queue", json::object());
    const auto last = queue_until(host, ended);
    EXPECT_EQ(last["overall"]["done"], 3);
    EXPECT_EQ(last["items"].size(), 3u);
    EXPECT_EQ(host.finish(), 0);
}

// Pausing stops the running item and puts it back as waiting, its temporary files gone;
// cancelling it removes it. While it runs, a single download and an engine update are refused;
// a second host beside the first runs no queue and says why.
TEST_F(ScriptedQueue, PauseAndCancelStopTheRunningItemAndASecondHostKeepsOff) {
    test_support::install_fake_engine(
        app_dir.path(), {{"download", json::array({{{"write_file", {{"path", "{output:f137.mp4.part}"}, {"content", "v"}}}},
                                                   {{"stdout", "TOVRA_PROGRESS| 10.0%|   1.00MiB|  10.00MiB|   1.00MiB/s|00:09|avc1|none\n"}},
                                                   {{"sleep", 60}}})}});
    HeadlessProcess host(executable, environment());
    call(host, "add", "enqueue_downloads", {{"requests", json::array({request_for(videos[0], downloads.path())})}});
    call(host, "resume", "resume_queue", json::object());
    const auto running = queue_until(host, [](const ordered_json& queue) {
        return queue["items"][0]["state"] == "running" && !queue["items"][0]["progress"].is_null() &&
               queue["items"][0]["progress"]["stage"] == "downloading_video";
    });
    EXPECT_EQ(running["overall"]["position"], 1);

    {
        HeadlessProcess other(executable, environment());
        const auto refused = call(other, "get", "get_queue", json::object());
        EXPECT_EQ(refused["error"]["code"], "busy") << refused.dump();
        EXPECT_EQ(other.finish(), 0);
    }

    // The running item holds the slot: a single download and an engine update are refused.
    const auto single = call(host, "single", "download_video", {{"request", request_for(videos[1], downloads.path())}});
    EXPECT_EQ(single["error"]["message"], "توجد عملية تنزيل أخرى قيد التنفيذ.") << single.dump();
    const auto update = call(host, "update", "update_engine", json::object());
    EXPECT_EQ(update["error"]["message"], "انتظر اكتمال التنزيل قبل تحديث المحرك.") << update.dump();

    call(host, "pause", "pause_queue", json::object());
    const auto paused = queue_until(host, [](const ordered_json& queue) { return queue["items"][0]["state"] == "waiting"; });
    EXPECT_TRUE(paused["paused"].get<bool>());
    EXPECT_TRUE(names_in(downloads.path()).empty());

    call(host, "resume", "resume_queue", json::object());
    const auto again = queue_until(host, [](const ordered_json& queue) { return queue["items"][0]["state"] == "running"; });
    EXPECT_EQ(call(host, "cancel", "cancel_queue_item", {{"id", again["items"][0]["id"]}})["ok"], true);
    queue_until(host, [](const ordered_json& queue) { return queue["items"].empty(); });
    EXPECT_TRUE(names_in(downloads.path()).empty());
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tovra
