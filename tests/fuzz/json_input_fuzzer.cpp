// Any text that reaches us as JSON from outside: a headless input line, a bridge message,
// yt-dlp's metadata. The bounded reader must agree with the plain parser on every text except
// those nested beyond its limit, which it refuses as too deep; the two call readers built on
// it answer every text and let only a small id through.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_reader.h"
#include "shell/page_call.h"
#include "shell/request_line.h"

namespace {

using nlohmann::json;
using tovra::platform::JsonRefusal;

[[noreturn]] void wrong(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s for %zu bytes: %.*s\n", what, text.size(),
                 static_cast<int>(std::min<std::size_t>(text.size(), 300)), text.data());
    std::abort();
}

// How deep the text nests arrays and objects, counted from the parser's own events rather than
// from the value it builds: a key repeated in an object keeps only its last value, so the value
// may be shallower than the text, and the text is what the reader must bound.
std::size_t nesting_of(std::string_view text) {
    std::size_t deepest = 0;
    const json::parser_callback_t count = [&](int depth, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
            deepest = std::max(deepest, static_cast<std::size_t>(depth) + 1);
        }
        return true;
    };
    (void)json::parse(text.begin(), text.end(), count, false);
    return deepest;
}

// The same valid text wrapped in arrays to exactly the limit, and one level past it: a reader
// that miscounts by one bracket anywhere in the text (in a string, after an escape) errs here.
void check_at_the_limit(std::string_view text, std::size_t depth) {
    const std::size_t room = tovra::platform::json_depth_limit - depth;
    const auto wrapped = [&](std::size_t levels) {
        return std::string(levels, '[') + std::string(text) + std::string(levels, ']');
    };
    const std::string at_limit = wrapped(room);
    // A byte order mark is allowed only at the very start of a text.
    if (json::parse(at_limit.begin(), at_limit.end(), nullptr, false).is_discarded()) return;
    if (!tovra::platform::read_json(at_limit)) wrong("refused valid JSON nested exactly to the limit", at_limit);
    const std::string past_limit = wrapped(room + 1);
    const auto too_deep = tovra::platform::read_json(past_limit);
    if (too_deep || too_deep.error().reason != JsonRefusal::Reason::too_deep) {
        wrong("accepted valid JSON nested one level past the limit", past_limit);
    }
}

void check_reader(std::string_view text) {
    const auto read = tovra::platform::read_json(text);
    // The plain parser stops at a NUL byte as if the text ended there; the reader refuses it
    // (as too deep when it meets the depth first).
    if (text.find('\0') != std::string_view::npos) {
        if (read) wrong("a NUL byte got through", text);
        return;
    }
    const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) {
        if (read) wrong("accepted what the parser refuses", text);
        return;
    }
    const std::size_t depth = nesting_of(text);
    if (depth > tovra::platform::json_depth_limit) {
        if (read || read.error().reason != JsonRefusal::Reason::too_deep) {
            wrong("too deep but not refused as such", text);
        }
        return;
    }
    if (!read) wrong("refused valid JSON within the depth limit", text);
    if (*read != parsed) wrong("read a different value than the parser", text);
    check_at_the_limit(text, depth);
}

void check_request_line(std::string_view text) {
    const auto line = tovra::read_request_line(text);
    if (!line) {
        if (line.error().empty()) wrong("request line refused without a text", text);
        return;
    }
    const json& id = line->id;
    if (!(id.is_null() || id.is_number() ||
          (id.is_string() && id.get_ref<const std::string&>().size() <= tovra::request_id_limit))) {
        wrong("an id that is neither null, a number nor a short string", text);
    }
    const auto answer = tovra::answer_line(id, tovra::CallRejection{line->command});
    (void)answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void check_page_call(std::string_view text) {
    const auto call = tovra::read_page_call(text);
    if (!call && call.error().empty()) wrong("bridge message refused without a text", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_reader(text);
    check_request_line(text);
    check_page_call(text);
    return 0;
}
