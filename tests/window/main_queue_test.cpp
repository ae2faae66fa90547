// Answers and events from worker threads reach the main loop in order, events in batches.

#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "shell/window/main_queue.h"

namespace tovra::window {
namespace {

// Writes events and answers into one list, so their order relative to each other can be checked.
// The sinks keep a pointer to the recorder, which is why the tests declare it before the queue: it
// is then destroyed after it.
struct Recorder {
    // "e:<name>" per event, "a:<id>" per answer, "|" closing each event batch.
    std::vector<std::string> seen;
    // Counts calls of the event sink, however many events each call carries.
    int batches = 0;

    MainQueue::Sink sink() {
        return {
            [this](std::vector<QueuedEvent>& events) {
                ++batches;
                for (const auto& event : events) seen.push_back("e:" + event.name);
                seen.push_back("|");
            },
            [this](QueuedAnswer& answer) { seen.push_back("a:" + std::to_string(answer.call_id)); },
        };
    }
};

// The payload is left empty because the recorder looks at the name alone; answers are likewise
// told apart by their id.
QueuedEvent event(std::string name) { return {std::move(name), nlohmann::ordered_json::object()}; }
QueuedAnswer answer(std::uint64_t id) { return {id, CallSuccess{nullptr}}; }

// Turns the main loop until `count` items (events and answers) have been handed over.
void drain_until(const Recorder& recorder, std::size_t count) {
    // The "|" marks are not items: "e:1", "e:2", "|" counts as 2. The count asked for must be
    // reachable, because the loop below blocks until something happens.
    auto delivered = [&] {
        std::size_t items = 0;
        for (const auto& entry : recorder.seen) items += entry != "|";
        return items;
    };
    while (delivered() < count) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainQueue, EverythingQueuedBeforeAWakeUpIsOneDrainAndEventsStayAheadOfLaterAnswers) {
    Recorder recorder;
    MainQueue queue(recorder.sink());
    std::thread worker([&] {
        queue.push(event("1"));
        queue.push(event("2"));
        queue.push(answer(7));
        queue.push(event("3"));
        queue.push(answer(8));
        queue.push(answer(9));
        queue.push(event("4"));
    });
    // Joining before the loop first turns means all seven items are waiting at the first wake-up,
    // which makes the batch limits below predictable.
    worker.join();
    EXPECT_TRUE(recorder.seen.empty()) << "nothing may be handed over off the main loop";

    drain_until(recorder, 7);
    // An answer closes the batch of events before it, so 1 and 2 are handed over ahead of answer
    // 7, and 3 gets a batch of its own. Answers 8 and 9 follow each other without an empty batch
    // in between.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"e:1", "e:2", "|", "a:7", "e:3", "|", "a:8", "a:9", "e:4", "|"}));
}

TEST(MainQueue, ManyEventsBetweenWakeUpsBecomeOneBatch) {
    Recorder recorder;
    MainQueue queue(recorder.sink());
    std::thread worker([&] {
        for (int i = 0; i < 5000; ++i) queue.push(event(std::to_string(i)));
    });
    worker.join();
    drain_until(recorder, 5000);
    EXPECT_EQ(recorder.batches, 1);
    // 5000 events and the one "|" that closes their batch, so the last event sits at index 4999.
    ASSERT_EQ(recorder.seen.size(), 5001u);
    EXPECT_EQ(recorder.seen.front(), "e:0");
    EXPECT_EQ(recorder.seen[4999], "e:4999");
}

TEST(MainQueue, OrderHoldsPerThreadWhileTheMainLoopDrainsConcurrently) {
    Recorder recorder;
    MainQueue queue(recorder.sink());
    constexpr int per_thread = 2000;
    std::vector<std::thread> workers;
    for (int thread = 0; thread < 2; ++thread) {
        workers.emplace_back([&queue, thread] {
            for (int i = 0; i < per_thread; ++i) {
                const std::string tag = std::to_string(thread) + "." + std::to_string(i);
                if (i % 3 == 0) {
                    // The id carries both thread and index: thread 1 at index 3 gives 1 * 2000 + 3
                    // = 2003, which is taken apart again below as 2003 / 2000 = 1 and 2003 % 2000
                    // = 3.
                    queue.push(answer(static_cast<std::uint64_t>(thread * per_thread + i)));
                } else {
                    queue.push(event(tag));
                }
            }
        });
    }
    // Drain while the workers push, so items arrive across many wake-ups.
    drain_until(recorder, 2 * per_thread);
    // All 4000 items have been delivered by now, so the workers have no pushes left to make.
    for (auto& worker : workers) worker.join();

    // The index due next from each thread. A lost, repeated or reordered item breaks the match,
    // while the way the two threads interleave is left open.
    std::vector<int> next(2, 0);
    for (const auto& entry : recorder.seen) {
        if (entry == "|") continue;
        int thread = 0, index = 0;
        if (entry[0] == 'a') {
            const int id = std::stoi(entry.substr(2));
            thread = id / per_thread;
            index = id % per_thread;
        } else {
            const auto dot = entry.find('.');
            // For "e:1.37" the dot is at 3, so one character from position 2 gives thread 1 and
            // the rest gives index 37.
            thread = std::stoi(entry.substr(2, dot - 2));
            index = std::stoi(entry.substr(dot + 1));
        }
        ASSERT_EQ(index, next[thread]) << entry;
        ++next[thread];
    }
    EXPECT_EQ(next, (std::vector<int>{per_thread, per_thread}));
}

TEST(MainQueue, ClosingDropsWhatIsQueuedAndRefusesMore) {
    Recorder recorder;
    MainQueue queue(recorder.sink());
    EXPECT_TRUE(queue.push(event("before")));
    // The event was accepted but the loop has not turned, so closing finds it still queued and
    // must discard it.
    queue.close();
    EXPECT_FALSE(queue.push(answer(1)));
    // Refusal has to hold for a worker thread too, not just for the thread that closed the queue.
    std::thread worker([&] { EXPECT_FALSE(queue.push(event("after"))); });
    worker.join();
    // A wake-up left behind would run within the next few turns of the loop.
    for (int turn = 0; turn < 10; ++turn) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(recorder.seen.empty());
}

}  // namespace
}  // namespace tovra::window
