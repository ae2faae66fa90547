/*
 * Turns one message text into a command name and its arguments, moving both out of the parsed
 * JSON, or returns the text of the refusal. Excessive nesting has its own text, so it is tested
 * before the general case.
 */
#include "shell/page_call.h"

#include <utility>

#include "platform/json_reader.h"

namespace tovra {

Expected<PageCall, std::string> read_page_call(std::string_view message) {
    auto parsed = platform::read_json(message);
    if (!parsed && parsed.error().reason == platform::JsonRefusal::Reason::too_deep) {
        return fail("a bridge message must not be nested deeper than " + std::to_string(platform::json_depth_limit) +
                    " levels");
    }
    if (!parsed || !parsed->is_object()) return fail(std::string("a bridge message must be a JSON object"));
    auto command = parsed->find("command");
    if (command == parsed->end() || !command->is_string()) {
        return fail(std::string("a bridge message must name its command"));
    }
    auto arguments = parsed->find("args");
    // Only a missing "args" becomes {}; an explicit null or an array is passed on as it came.
    return PageCall{std::move(command->get_ref<std::string&>()),
                    arguments == parsed->end() ? nlohmann::json::object() : std::move(*arguments)};
}

}  // namespace tovra
