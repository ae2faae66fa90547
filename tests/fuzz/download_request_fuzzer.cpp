// Any JSON the page might send as a download request, read as the hosts read their input:
// decoding either refuses it with a text or yields a request whose numbers are in range.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_reader.h"
#include "shell/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto arguments = tovra::platform::read_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!arguments) return 0;
    const auto request = tovra::request_argument(*arguments, "download_video", "request");
    if (!request && request.error().find("download_video") == std::string::npos) __builtin_trap();
    return 0;
}
