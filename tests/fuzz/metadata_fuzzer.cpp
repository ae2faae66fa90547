// Any standard output of a metadata run, read as get_video_info reads it: mapping must never
// crash, and a mapped record always has an id, choices in their order, and can be written.
// The same text read as a playlist listing: at most the limit, ids valid and each once,
// titles (the list's too) never empty and free of control characters, and the record can be written.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "engine/playlist_listing.h"
#include "engine/video_metadata.h"
#include "engine/video_url.h"
#include "platform/json_reader.h"
#include "shell/contract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text =
        tovra::text::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto metadata = tovra::platform::read_json(text);
    if (!metadata) return 0;
    const auto info = tovra::video_info_from_metadata(*metadata, "https://youtu.be/abcdefg");
    if (info) {
        if (info->id.empty()) __builtin_trap();
        // The choices: video qualities in rising order, then at most one sound alone, last.
        for (std::size_t i = 0; i < info->choices.size(); ++i) {
            const auto& choice = info->choices[i];
            if (choice.audio_only != !choice.quality) __builtin_trap();
            if (choice.audio_only && i + 1 != info->choices.size()) __builtin_trap();
            if (i > 0 && choice.quality && *choice.quality <= *info->choices[i - 1].quality) __builtin_trap();
        }
        (void)tovra::to_json(*info).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    const auto list = tovra::playlist_from_listing(*metadata, "PLfuzz", "https://www.youtube.com/playlist?list=PLfuzz");
    if (list.entries.size() > tovra::playlist_entry_limit || list.title.empty()) __builtin_trap();
    std::set<std::string> ids;
    for (const auto& entry : list.entries) {
        if (!tovra::is_valid_video_id(entry.id) || !ids.insert(entry.id).second) __builtin_trap();
        if (entry.title.empty() || entry.title != tovra::text::remove_control_characters(entry.title)) __builtin_trap();
        if (entry.available == entry.reason.has_value()) __builtin_trap();
    }
    (void)tovra::to_json(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return 0;
}
