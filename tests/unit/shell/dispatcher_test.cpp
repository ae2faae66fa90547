/*
 * Checks that commands run on the thread their mode asks for and that failures come back as
 * rejection texts. The fixture wires a dispatcher to a two-thread pool and a stub application, and
 * its call helper turns the answer callback into a plain return value. Commands that echo their
 * thread id show where they ran, and one that throws shows how exceptions are reported.
 */
#include "shell/dispatcher.h"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/app_handle.h"
#include "engine/job_state.h"
#include "shell/arguments.h"

namespace tovra {
namespace {

using nlohmann::json;

// Stands in for the application where a command context needs one. The folder picker succeeds with
// an empty optional, which is a different result from the error application_directory returns.
class NoApp final : public AppHandle {
public:
    Expected<std::filesystem::path, std::string> application_directory() const override { return fail(std::string("none")); }
    Expected<Done, std::string> emit_progress(const DownloadProgress&) override { return Done{}; }
    Expected<Done, std::string> emit_update_progress(const EngineUpdateProgress&) override { return Done{}; }
    Expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        std::string_view, const std::optional<std::filesystem::path>&) override {
        return std::optional<std::filesystem::path>();
    }
};

// The name echo is passed on for error texts whichever command was called, so rejections from both
// echo commands mention `echo` and not their registered names. The thread id travels as text,
// since JSON has no type for it.
CallAnswer echo_thread(CommandContext&, const json& arguments) {
    auto text = string_argument(arguments, "echo", "text");
    if (!text) return CallRejection{text.error()};
    std::ostringstream id;
    id << std::this_thread::get_id();
    return CallSuccess{{{"text", *text}, {"thread", id.str()}}};
}

class DispatcherTest : public ::testing::Test {
protected:
    // Blocks until the answer arrives, so inline and pooled commands can be tested alike.
    CallAnswer call(std::string_view name, json arguments) {
        std::promise<CallAnswer> answered;
        int answers = 0;
        dispatcher.dispatch(name, std::move(arguments), [&](CallAnswer answer) {
            // Counted before set_value, so the thread woken by the future is sure to see the new
            // count.
            ++answers;
            answered.set_value(std::move(answer));
        });
        auto answer = answered.get_future().get();
        EXPECT_EQ(answers, 1);
        return answer;
    }

    std::string this_thread_id() const {
        std::ostringstream id;
        id << std::this_thread::get_id();
        return id.str();
    }

    NoApp app;
    RuntimeState state;
    WorkerPool pool{2};
    // Declared last because it is built from the members above; they are created before it and
    // destroyed after it.
    Dispatcher dispatcher{{{"inline_echo", CommandMode::inline_call, echo_thread},
                           {"task_echo", CommandMode::task, echo_thread},
                           {"throws", CommandMode::task,
                            [](CommandContext&, const json&) -> CallAnswer { throw std::runtime_error("boom"); }}},
                          CommandContext{app, state}, pool};
};

TEST_F(DispatcherTest, InlineRunsOnTheCallingThreadAndTasksOnThePool) {
    // std::get throws if the answer is a rejection, which fails the test. The extra argument must
    // be ignored.
    const auto inline_answer = std::get<CallSuccess>(call("inline_echo", {{"text", "a"}, {"extra", 1}}));
    EXPECT_EQ(inline_answer.value["text"], "a");
    EXPECT_EQ(inline_answer.value["thread"], this_thread_id());

    const auto task_answer = std::get<CallSuccess>(call("task_echo", {{"text", "b"}}));
    EXPECT_EQ(task_answer.value["text"], "b");
    EXPECT_NE(task_answer.value["thread"], this_thread_id());
}

TEST_F(DispatcherTest, RefusalsAreTextsNamingCommandAndArgument) {
    // Command names are matched with case, and the text repeats the name as it was sent.
    EXPECT_EQ(std::get<CallRejection>(call("Inline_Echo", json::object())).text, "command Inline_Echo not found");

    for (const json& arguments : {json::object(), json{{"text", nullptr}}, json{{"text", 5}}, json(nullptr)}) {
        for (const char* name : {"inline_echo", "task_echo"}) {
            const auto text = std::get<CallRejection>(call(name, arguments)).text;
            EXPECT_NE(text.find("`text`"), std::string::npos) << text;
            EXPECT_NE(text.find("`echo`"), std::string::npos) << text;
        }
    }
    // The exception is thrown on a pool thread and must end as a rejection that carries its what()
    // text.
    EXPECT_EQ(std::get<CallRejection>(call("throws", json::object())).text, "command throws failed: boom");
}

TEST(RequestArgument, NamesTheOffendingMember) {
    // Only url is given, so several members are missing; the error names title, the first one
    // found absent.
    const auto refused = request_argument(json{{"request", {{"url", "u"}}}}, "download_video", "request");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid args `request` for command `download_video`: missing member `title`");
    EXPECT_FALSE(request_argument(json::object(), "download_video", "request"));
}

}  // namespace
}  // namespace tovra
