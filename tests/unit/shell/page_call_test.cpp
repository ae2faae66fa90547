/*
 * Checks how read_page_call splits a bridge message into a command name and its arguments, or
 * refuses it with a fixed text. Accepted messages may leave out the arguments or carry unknown
 * members. Refusals tell apart a message that is no JSON object, one without a command text and
 * one nested too deeply.
 */
#include "shell/page_call.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(PageCall, ReadsTheCommandAndItsArguments) {
    const struct {
        std::string message;
        std::string command;
        // nlohmann reads a braced list of pairs that start with a text as an object and other
        // lists as arrays, so {1} below means [1]. Missing arguments are expected as an empty
        // object, not null.
        nlohmann::json arguments;
    } cases[] = {
        {R"({"command": "get_video_info", "args": {"url": "u"}})", "get_video_info", {{"url", "u"}}},
        {R"({"command": "cancel_download"})", "cancel_download", nlohmann::json::object()},
        // The dispatcher judges the arguments, not the bridge.
        {R"({"command": "open_file", "args": [1], "extra": true})", "open_file", {1}},
    };
    for (const auto& c : cases) {
        const auto call = read_page_call(c.message);
        ASSERT_TRUE(call) << c.message << ": " << call.error();
        EXPECT_EQ(call->command, c.command);
        EXPECT_EQ(call->arguments, c.arguments);
    }
}

TEST(PageCall, RefusesWhatIsNotACallWithAText) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        // A std::string with an explicit length can carry a NUL byte: the 30 bytes of the call,
        // the NUL and one x make 32. The valid call before the NUL must not be accepted by itself.
        std::string message;
        std::string refusal;
    } cases[] = {
        {"", "a bridge message must be a JSON object"},
        {"[\"get_video_info\"]", "a bridge message must be a JSON object"},
        {std::string("{\"command\": \"cancel_download\"}\0x", 32), "a bridge message must be a JSON object"},
        {R"({"args": {}})", "a bridge message must name its command"},
        {R"({"command": 5})", "a bridge message must name its command"},
        // Deep enough to overflow the stack wherever the value went next.
        {R"({"command": "get_video_info", "args": {"url": )" + deep + "}}",
         "a bridge message must not be nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        const auto call = read_page_call(c.message);
        // Only the first 60 characters are printed, as the deep message is over 200,000 long.
        ASSERT_FALSE(call) << c.message.substr(0, 60);
        EXPECT_EQ(call.error(), c.refusal) << c.message.substr(0, 60);
    }
}

}  // namespace
}  // namespace tovra
