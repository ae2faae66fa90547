/*
 * Reads raw lines from the input, turns each into a call, and builds the output line for its
 * answer. Reading and parsing are separate steps, so an overlong line is dropped before the JSON
 * reader sees it. Refused lines leave through the same answer_line as finished calls, so both have
 * one shape.
 */
#include "shell/request_line.h"

#include <utility>

#include "platform/json_reader.h"

namespace tovra {
namespace {

using nlohmann::json;

constexpr const char* expected_request = "expected {\"id\": ..., \"cmd\": \"<name>\", \"args\": {...}}";

bool is_acceptable_id(const json& id) {
    if (id.is_string()) return id.get_ref<const std::string&>().size() <= request_id_limit;
    return id.is_null() || id.is_number();
}

}  // namespace

LineRead read_request_text(std::istream& input, std::string& text) {
    text.clear();
    std::streambuf& buffer = *input.rdbuf();
    bool read_any = false;
    bool too_long = false;
    // Reading the buffer directly sets no state on the stream, so callers must rely on the
    // returned LineRead to see the end.
    for (int c; (c = buffer.sbumpc()) != std::char_traits<char>::eof();) {
        read_any = true;
        if (c == '\n') return too_long ? LineRead::too_long : LineRead::line;
        if (too_long) continue;
        // Tested before the byte is added: a line of exactly 1048576 bytes passes, and one more
        // byte makes it too long.
        if (text.size() == request_line_limit) {
            too_long = true;
            text.clear();
            continue;
        }
        text.push_back(static_cast<char>(c));
    }
    // The input "a\nb" gives line, line, end_of_input; an empty line still counts as a line.
    if (!read_any) return LineRead::end_of_input;
    return too_long ? LineRead::too_long : LineRead::line;
}

Expected<RequestLine, std::string> read_request_line(std::string_view line) {
    auto parsed = platform::read_json(line);
    if (!parsed && parsed.error().reason == platform::JsonRefusal::Reason::too_deep) {
        return fail(std::move(parsed.error().text));
    }
    if (!parsed) return fail(std::string(expected_request));
    json& request = *parsed;
    const auto command = request.is_object() ? request.find("cmd") : request.end();
    if (!request.is_object() || command == request.end() || !command->is_string()) {
        return fail(std::string(expected_request));
    }
    RequestLine call;
    // Everything is moved out of the parsed line: an argument may be large, and nothing of it
    // is needed twice.
    call.command = std::move(command->get_ref<std::string&>());
    // Without an "id" the field keeps its default, null, and the answer echoes null.
    if (const auto id = request.find("id"); id != request.end()) {
        if (!is_acceptable_id(*id)) {
            return fail("expected an id that is null, a number or a string of at most " +
                        std::to_string(request_id_limit) + " bytes");
        }
        call.id = std::move(*id);
    }
    const auto arguments = request.find("args");
    call.arguments = arguments == request.end() ? json::object() : std::move(*arguments);
    return call;
}

nlohmann::ordered_json answer_line(nlohmann::json id, CallAnswer answer) {
    nlohmann::ordered_json line;
    line["id"] = std::move(id);
    if (auto* success = std::get_if<CallSuccess>(&answer)) {
        line["ok"] = std::move(success->value);
    } else if (auto* failure = std::get_if<CallFailure>(&answer)) {
        line["error"] = std::move(failure->error);
    } else {
        line["error"] = std::move(std::get<CallRejection>(answer).text);
    }
    return line;
}

// The id is null even when the line carried one, as with an id that was itself refused.
nlohmann::ordered_json rejection_line(std::string text) {
    return answer_line(nullptr, CallRejection{std::move(text)});
}

}  // namespace tovra
