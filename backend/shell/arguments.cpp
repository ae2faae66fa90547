/*
 * Fetches single arguments out of a call's JSON and checks their type. The required and flag
 * readers look the key up through find_argument, while the optional string and the download
 * request leave the type checks to the contract decoders. Whichever side finds the problem,
 * refusal wraps the reason in the same sentence, so the page sees one form of message.
 */
#include "shell/arguments.h"

namespace tovra {
namespace {

// For key url of get_video_info with nothing given, the text is: invalid args `url` for command
// `get_video_info`: missing required key url.
std::string refusal(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
           std::string(reason);
}

// Arguments that are not an object count as having no keys. The pointer refers into `arguments`
// and is valid only while that value lives unchanged.
const nlohmann::json* find_argument(const nlohmann::json& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    const auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

}  // namespace

Expected<std::string, std::string> string_argument(const nlohmann::json& arguments, std::string_view command,
                                                   std::string_view key) {
    const auto* value = find_argument(arguments, key);
    if (value == nullptr) return fail(refusal(command, key, "missing required key " + std::string(key)));
    // A null is present but not a string, so it is refused here as a wrong type, not reported as
    // missing.
    if (!value->is_string()) {
        return fail(refusal(command, key, "expected a string, found " + std::string(value->type_name())));
    }
    return value->get<std::string>();
}

Expected<bool, std::string> optional_flag_argument(const nlohmann::json& arguments, std::string_view command,
                                                   std::string_view key) {
    const auto* value = find_argument(arguments, key);
    if (value == nullptr || value->is_null()) return false;
    if (!value->is_boolean()) {
        return fail(refusal(command, key, "expected a boolean, found " + std::string(value->type_name())));
    }
    return value->get<bool>();
}

Expected<std::optional<std::string>, std::string> optional_string_argument(const nlohmann::json& arguments,
                                                                           std::string_view command,
                                                                           std::string_view key) {
    auto value = optional_string_member(arguments, key);
    if (!value) return fail(refusal(command, key, value.error()));
    return value;
}

Expected<DownloadRequest, std::string> request_argument(const nlohmann::json& arguments, std::string_view command,
                                                        std::string_view key) {
    const auto* value = find_argument(arguments, key);
    if (value == nullptr) return fail(refusal(command, key, "missing required key " + std::string(key)));
    // The decoder's text names the faulty member inside the request; refusal adds the argument and
    // command around it.
    auto request = decode_download_request(*value);
    if (!request) return fail(refusal(command, key, request.error()));
    return request;
}

}  // namespace tovra
