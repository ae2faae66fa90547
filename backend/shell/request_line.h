#pragma once

// The headless host's protocol: one JSON request per input line, {"id": ..., "cmd": "<name>",
// "args": {...}}, and one JSON answer or event per output line.
//
// The id is only echoed back, so it is kept small: null (or absent), a number, or a string of
// at most request_id_limit bytes, as JSON-RPC allows. The page's own calls never reach this
// host; scripts number their calls or name them briefly.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "shell/dispatcher.h"

namespace tovra {

inline constexpr std::size_t request_id_limit = 256;

// A call's line is a few hundred bytes, a few kilobytes with the longest paths. Beyond this a
// line is refused unread: parsed, a megabyte of tiny arrays takes some thirty times its size.
inline constexpr std::size_t request_line_limit = 1 << 20;

enum class LineRead { line, too_long, end_of_input };

// The next line without its line feed (a last line may lack one). Of a line longer than
// request_line_limit nothing is kept; the reader goes on after its line feed.
LineRead read_request_text(std::istream& input, std::string& text);

struct RequestLine {
    nlohmann::json id;         // null when absent
    std::string command;
    nlohmann::json arguments;  // an empty object when absent
};

// The call a line asks for, or the text to reject the line with.
Expected<RequestLine, std::string> read_request_line(std::string_view line);

// The answer to a call: {"id": ..., "ok": value} or {"id": ..., "error": error or text}.
nlohmann::ordered_json answer_line(nlohmann::json id, CallAnswer answer);

// The answer to a line that asks for no call it could be matched with.
nlohmann::ordered_json rejection_line(std::string text);

}  // namespace tovra
