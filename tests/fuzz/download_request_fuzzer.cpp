// Any JSON the page might send as a download request, read as the hosts read their input:
// decoding either refuses it with a text or yields a request whose numbers are in range, and
// whose subtitle tracks reach yt-dlp's language list as exactly that many plain keys.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/download_arguments.h"
#include "engine/subtitle_tracks.h"
#include "platform/json_reader.h"
#include "shell/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto arguments = tovra::platform::read_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!arguments) return 0;
    const auto request = tovra::request_argument(*arguments, "download_video", "request");
    if (!request && request.error().find("download_video") == std::string::npos) __builtin_trap();
    if (!request) return 0;
    const auto& tracks = request->subtitles;
    if (tracks.size() > 16) __builtin_trap();
    for (const auto& track : tracks) {
        if (!tovra::is_subtitle_key(track.lang)) __builtin_trap();
    }
    const auto extras = tovra::extras_arguments(request->embed_metadata, tracks, false);
    for (std::size_t i = 0; i + 1 < extras.size(); ++i) {
        if (extras[i] != "--sub-langs") continue;
        std::size_t keys = 1;
        for (char c : extras[i + 1]) keys += c == ',' ? 1 : 0;
        if (keys != tracks.size()) __builtin_trap();
    }
    return 0;
}
