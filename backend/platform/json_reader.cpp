#include "platform/json_reader.h"

#include <optional>

namespace tovra::platform {
namespace {

// One pass over the bytes, counting open arrays and objects outside strings. Where the text
// is not JSON the count may differ from what the parser would see, but the parser stops at
// the first error, before the two could part.
std::optional<JsonRefusal> refusal(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // nlohmann takes a NUL byte for the end of the input and would quietly ignore the rest.
        if (c == '\0') {
            return JsonRefusal{JsonRefusal::Reason::not_json,
                               "the JSON text holds a NUL byte at byte " + std::to_string(i)};
        }
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > json_depth_limit) {
                return JsonRefusal{JsonRefusal::Reason::too_deep, "the JSON text is nested deeper than " +
                                                                      std::to_string(json_depth_limit) + " levels"};
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

Expected<nlohmann::json, JsonRefusal> read_json(std::string_view text) {
    if (auto refused = refusal(text)) return fail(std::move(*refused));
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return fail(JsonRefusal{JsonRefusal::Reason::not_json, error.what()});
    }
}

}  // namespace tovra::platform
