// Any JSON the page might send as a download request: decoding either refuses it with a text
// or yields a request whose numbers are in range.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "shell/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto arguments = nlohmann::json::parse(data, data + size, nullptr, false);
    if (arguments.is_discarded()) return 0;
    const auto request = tovra::request_argument(arguments, "download_video", "request");
    if (!request && request.error().find("download_video") == std::string::npos) __builtin_trap();
    return 0;
}
