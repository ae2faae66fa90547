/*
 * Replays queue changes and window activations into a `QueueEndNotice` and compares what reaches a
 * recording notifier; a second test checks how `queue_outcome` reads the JSON form. Whether a
 * notice is due depends on earlier events, so the order of the steps in a case is what is being
 * tested.
 */
#include "desktop/queue_end_notice.h"

#include "core/error_catalogue.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using nlohmann::ordered_json;

// What the desktop was asked, one line a call.
class RecordingNotifier final : public platform::DesktopNotifier {
public:
    // Joins all four fields into one line, so a single string comparison covers the id, title,
    // body and category.
    void show(const platform::DesktopNotice& notice) override {
        calls.push_back("show " + notice.id + " | " + notice.title + " | " + notice.body + " | " + notice.category);
    }
    void withdraw(const std::string& id) override { calls.push_back("withdraw " + id); }

    std::vector<std::string> calls;
};

// Neither ended nor paused. It opens most cases as the state a later end or pause departs from,
// and is also what an unreadable form must give.
const QueueOutcome working{};
QueueOutcome ended(std::int64_t done, std::int64_t failed = 0, std::int64_t skipped = 0) {
    return {.ended = true, .done = done, .failed = failed, .skipped = skipped, .pause_reason = std::nullopt};
}
QueueOutcome paused_by(const std::string& message) { return {.pause_reason = message}; }

// One queue event, with whether the window was active when it came; by default it was not, so the
// event goes unseen.
struct Change {
    QueueOutcome outcome;
    bool window_active = false;
};
// Carries no data: its type alone tells the loop to report the window's activation.
struct Activated {};
using Step = std::variant<Change, Activated>;

// Only the start of the line; each case adds the counts and the category.
const std::string end_notice = "show download-queue | اكتملت قائمة التنزيل | ";
// Must stay above `pause_notice`, which is built from it when the file's constants are initialised
// in order.
const std::string no_space{errors::no_space.message};
const std::string pause_notice =
    "show download-queue | توقفت قائمة التنزيل | " + no_space + " | transfer.error";

TEST(QueueEndNotice, TellsEachEndAndSelfPauseOnceAndOnlyWhileTheWindowIsNotActive) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    // A first event that is already ended or paused is a restored state and stays silent. An end
    // or pause seen in the window counts as told, so leaving the window later shows nothing. Going
    // back to work makes the next end news again, as in the retry case. Counts of zero are left
    // out: `ended(0, 3)` gives the failed part alone.
    const Case cases[] = {
        {"an end unseen", {Change{working}, Change{ended(10, 1, 1)}},
         {end_notice + "تم 10، تعذّر 1، تم تخطي 1 | transfer.complete"}},
        {"only the counts there are", {Change{working}, Change{ended(0, 3)}},
         {end_notice + "تعذّر 3 | transfer.complete"}},
        {"an end seen in the window, then the window left", {Change{working}, Change{ended(2), true}, Change{ended(2)}},
         {}},
        {"the same end in later events", {Change{working}, Change{ended(2)}, Change{ended(2)}, Change{ended(1)}},
         {end_notice + "تم 2 | transfer.complete"}},
        {"a restored queue that had ended, then changed", {Change{ended(3)}, Change{ended(2)}}, {}},
        {"a retry after the end ends again",
         {Change{working}, Change{ended(1, 1)}, Change{working}, Change{ended(2)}},
         {end_notice + "تم 1، تعذّر 1 | transfer.complete", end_notice + "تم 2 | transfer.complete"}},
        {"a pause every item would meet", {Change{working}, Change{paused_by(no_space)}, Change{paused_by(no_space)}},
         {pause_notice}},
        {"a pause seen in the window", {Change{working}, Change{paused_by(no_space), true}, Change{paused_by(no_space)}},
         {}},
        {"a restored self-paused queue", {Change{paused_by(no_space)}, Change{paused_by(no_space)}}, {}},
        {"paused, resumed and ended", {Change{working}, Change{paused_by(no_space)}, Change{working}, Change{ended(4)}},
         {pause_notice, end_notice + "تم 4 | transfer.complete"}},
        {"the window back takes the notice away, once",
         {Change{working}, Change{ended(1)}, Activated{}, Activated{}},
         {end_notice + "تم 1 | transfer.complete", "withdraw download-queue"}},
        {"the window back with nothing shown", {Change{working}, Change{ended(1), true}, Activated{}}, {}},
    };
    for (const auto& test : cases) {
        // Fresh objects for each case, so nothing remembered from one reaches the next.
        RecordingNotifier notifier;
        QueueEndNotice notice(notifier);
        for (const auto& step : test.steps) {
            if (const auto* change = std::get_if<Change>(&step)) {
                notice.queue_changed(change->outcome, change->window_active);
            } else {
                notice.window_activated();
            }
        }
        // Compares the whole list, so an extra or repeated call fails as well as a missing one.
        EXPECT_EQ(notifier.calls, test.calls) << test.what;
    }
}

TEST(QueueOutcome, IsReadFromThePageFormAndTakesWhatIsMissingOrMistypedForNothing) {
    // A `pauseReason` object without a message still means paused, with an empty text, whereas a
    // plain string there counts as no pause. Mistyped values are not converted: "yes", "10" and
    // 1.5 leave the defaults, and so does a form that is an array or null.
    const std::pair<ordered_json, QueueOutcome> cases[] = {
        {{{"paused", false},
          {"pauseReason", nullptr},
          {"overall", {{"total", 12}, {"waiting", 0}, {"done", 10}, {"failed", 1}, {"skipped", 1}, {"ended", true}}}},
         ended(10, 1, 1)},
        {{{"pauseReason", {{"code", "no_space"}, {"message", no_space}, {"details", ""}}},
          {"overall", {{"done", 1}, {"ended", false}}}},
         {.done = 1, .pause_reason = no_space}},
        {{{"pauseReason", {{"code", "no_space"}}}}, paused_by("")},
        {{{"overall", {{"ended", "yes"}, {"done", "10"}, {"failed", 1.5}}}, {"pauseReason", "no_space"}}, working},
        {ordered_json::array(), working},
        {nullptr, working},
    };
    for (const auto& [form, expected] : cases) EXPECT_EQ(queue_outcome(form), expected) << form.dump();
}

}  // namespace
}  // namespace tovra
