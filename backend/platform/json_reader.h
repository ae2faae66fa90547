#pragma once

// Reading JSON that comes from outside the process: the page's bridge messages, the headless
// host's input lines and yt-dlp's metadata.
//
// nlohmann's values are copied, compared, written and destroyed by recursion, so a document
// nested some ten thousand levels deep would exhaust the stack wherever it goes next. Such
// text is refused before it is parsed. No honest input comes near the limit: the page's
// calls are two or three levels deep, yt-dlp's description about five.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace tovra::platform {

inline constexpr std::size_t json_depth_limit = 64;

struct JsonRefusal {
    enum class Reason {
        not_json,   // a syntax error, or a NUL byte, which no JSON text may hold
        too_deep,   // arrays and objects nested beyond json_depth_limit
    };
    Reason reason;
    std::string text;  // the reader's own description, or ours for the two cases above
};

// One JSON value, with white space around it allowed and nothing else.
Expected<nlohmann::json, JsonRefusal> read_json(std::string_view text);

}  // namespace tovra::platform
