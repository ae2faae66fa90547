// The queue file: what it keeps comes back as the queue must after a restart, and whatever
// else lies at its name is set aside once, never followed, never waited on, never lost.

#include "shell/queue_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "../../support/fake_engine.h"
#include "platform/regular_file.h"
#include "shell/queue_contract.h"

namespace tovra {
namespace {

using test_support::names_in;
using test_support::TempDir;

QueueItem item(std::uint64_t id, QueueItemState state) {
    QueueItem item;
    item.id = id;
    item.request.url = "https://www.youtube.com/watch?v=aaaaaaaaaa" + std::to_string(id);
    item.request.title = "Talk " + std::to_string(id) + " \"quoted\" \u0627\u0644\u062f\u0631\u0633";
    item.request.video_id = "aaaaaaaaaa" + std::to_string(id);
    item.request.quality = 720;
    item.request.output_dir = "/home/user/Videos/List";
    item.request.estimated_bytes = 1000 * id;
    item.request.file_number = static_cast<std::uint32_t>(id);
    item.request.file_count = 12;
    item.state = state;
    return item;
}

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every state and member survives the round trip; a running item waits again, marked as
// interrupted, and the queue is paused whatever it was.
TEST(QueueFile, KeepsEveryItemAndComesBackPausedWithTheRunningOneWaiting) {
    TempDir folder;
    QueueSnapshot queue;
    queue.next_id = 9;
    queue.items = {item(1, QueueItemState::done), item(2, QueueItemState::failed), item(3, QueueItemState::skipped),
                   item(4, QueueItemState::running), item(5, QueueItemState::waiting)};
    queue.items[0].file_path = "/home/user/Videos/List/01 - Talk [aaaaaaaaaa1].mp4";
    queue.items[0].seconds = 12.5;
    queue.items[1].error = AppError{"network", "فشل الاتصال أثناء تنزيل الفيديو.", "HTTP Error 503"};
    queue.items[2].reason = std::string(skipped_unavailable);
    queue.items[2].unavailable_reason = "Private video";
    queue.items[3].request.audio_only = true;
    queue.items[3].request.subtitles = {{"ar", "", true}};
    queue.items[3].progress = DownloadProgress{"downloading_video", 40.0, "1MiB", "2MiB", "1MiB/s", "00:01", {}};
    const auto path = folder.path() / "queue.json";
    ASSERT_TRUE(platform::replace_file_durably(path, kept_queue_json(queue).dump()));

    const auto loaded = load_queue_file(path);
    ASSERT_FALSE(loaded.problem) << loaded.problem->reason;
    QueueSnapshot expected = queue;
    expected.paused = true;
    expected.items[3].state = QueueItemState::waiting;
    expected.items[3].interrupted = true;
    expected.items[3].progress.reset();
    EXPECT_EQ(loaded.queue, expected);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"queue.json"});
}

// Ids already given out are never given again, even when the kept counter lags behind.
TEST(QueueFile, NeverReusesAnId) {
    QueueSnapshot queue;
    queue.next_id = 2;
    queue.items = {item(7, QueueItemState::waiting)};
    EXPECT_EQ(restored_queue(queue).next_id, 8u);
}

struct Hostile {
    const char* name;
    std::function<void(const std::filesystem::path& path, const std::filesystem::path& folder)> make;
};

const std::string valid_queue = R"({"paused":false,"pauseReason":null,"nextId":2,"items":[]})";

const Hostile hostile_files[] = {
    {"truncated", [](const auto& path, const auto&) { write(path, valid_queue.substr(0, valid_queue.size() / 2)); }},
    {"garbage", [](const auto& path, const auto&) { write(path, std::string("\x7f" "ELF\0\xff\xfe garbage", 16)); }},
    {"empty", [](const auto& path, const auto&) { write(path, ""); }},
    {"deeply nested", [](const auto& path, const auto&) { write(path, std::string(100000, '[')); }},
    {"another shape", [](const auto& path, const auto&) { write(path, R"({"paused":"yes","items":{}})"); }},
    {"an item without its request",
     [](const auto& path, const auto&) { write(path, R"({"paused":true,"items":[{"id":1,"state":"done"}]})"); }},
    {"an unknown state",
     [](const auto& path, const auto&) {
         write(path, R"({"paused":true,"items":[{"id":1,"state":"dancing","request":{"url":"u","title":"t",)"
                     R"("videoId":"v","quality":360,"outputDir":"/"}}]})");
     }},
    {"a request that would reach yt-dlp as an expression",
     [](const auto& path, const auto&) {
         write(path, R"({"paused":true,"items":[{"id":1,"state":"waiting","request":{"url":"u","title":"t",)"
                     R"("videoId":"v","quality":360,"outputDir":"/","formatIds":["137+140/best"]}}]})");
     }},
    {"the same id twice",
     [](const auto& path, const auto&) {
         const std::string one = R"({"id":1,"state":"waiting","request":{"url":"u","title":"t","videoId":"v",)"
                                 R"("quality":360,"outputDir":"/"}})";
         write(path, R"({"paused":true,"items":[)" + one + "," + one + "]}");
     }},
    {"huge",
     [](const auto& path, const auto&) {
         // Sparse: larger than any queue may grow without taking the disk.
         std::ofstream{path}.close();
         ASSERT_EQ(::truncate(path.c_str(), 80ll * 1024 * 1024), 0);
     }},
    {"a FIFO", [](const auto& path, const auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"a link to a valid queue elsewhere",
     [](const auto& path, const auto& folder) {
         write(folder / "elsewhere.json", valid_queue);
         std::filesystem::create_symlink(folder / "elsewhere.json", path);
     }},
    {"a folder", [](const auto& path, const auto&) { std::filesystem::create_directory(path); }},
};

// Each is set aside under queue.json.broken-<time> with the reason told; the queue starts empty
// and paused, and what the link pointed at is untouched.
TEST(QueueFile, WhatCannotBeReadIsSetAsideAndTheQueueStartsEmpty) {
    for (const auto& hostile : hostile_files) {
        SCOPED_TRACE(hostile.name);
        TempDir folder;
        const auto path = folder.path() / "queue.json";
        hostile.make(path, folder.path());
        const auto loaded = load_queue_file(path);
        ASSERT_TRUE(loaded.problem);
        EXPECT_FALSE(loaded.problem->reason.empty());
        EXPECT_TRUE(loaded.queue.items.empty());
        EXPECT_TRUE(loaded.queue.paused);
        std::error_code ignored;
        EXPECT_EQ(std::filesystem::symlink_status(path, ignored).type(), std::filesystem::file_type::not_found);
        const auto kept = std::filesystem::path(loaded.problem->kept_as).filename().string();
        EXPECT_TRUE(kept.starts_with("queue.json.broken-")) << kept;
        EXPECT_TRUE(names_in(folder.path()).contains(kept));
        if (names_in(folder.path()).contains("elsewhere.json")) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / kept));
            std::ifstream elsewhere(folder.path() / "elsewhere.json");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(elsewhere), {}), valid_queue);
        }
        // A second start has nothing to set aside any more.
        EXPECT_FALSE(load_queue_file(path).problem);
    }
}

}  // namespace
}  // namespace tovra

namespace tovra {
namespace {

// The text kept from one rewrite to the next never serves an item as it was: after each change
// (a state, a member, an item added, one removed, the queue paused) it is the queue as it is.
TEST(QueueFile, TheKeptTextFollowsEveryChange) {
    QueueSnapshot queue;
    queue.items = {item(1, QueueItemState::waiting), item(2, QueueItemState::waiting), item(3, QueueItemState::waiting)};
    KeptQueueText kept;
    const std::vector<std::function<void()>> changes{
        [] {},
        [&] { queue.items[0].state = QueueItemState::running; },
        [&] { queue.items[0].progress = DownloadProgress{"downloading_video", 5.0, {}, {}, {}, {}, {}}; },
        [&] {
            queue.items[0].state = QueueItemState::done;
            queue.items[0].file_path = "/x/01 - a.mp4";
        },
        [&] { queue.items[1].error = AppError{"network", "m", std::nullopt}; },
        [&] { queue.items.push_back(item(4, QueueItemState::waiting)); },
        [&] { queue.items.erase(queue.items.begin() + 1); },
        [&] {
            queue.paused = true;
            queue.pause_reason = AppError{"no_space", "m", "d"};
        },
        [&] { queue.items.clear(); },
        [&] { queue.items.push_back(item(2, QueueItemState::skipped)); },
    };
    for (std::size_t step = 0; step < changes.size(); ++step) {
        changes[step]();
        EXPECT_EQ(kept.text(queue), kept_queue_json(queue).dump()) << "after change " << step;
    }
}

}  // namespace
}  // namespace tovra
