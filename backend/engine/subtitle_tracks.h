#pragma once

// A video's subtitle tracks as yt-dlp describes them, and the language keys that may reach
// yt-dlp's command line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/records.h"

namespace tovra {

// Whether `key` can go to "--sub-langs" as one language and nothing more: letters, digits,
// "-" and "_", starting with a letter or digit, at most 35 bytes. yt-dlp reads that option as a
// comma-separated list of regular expressions, where a leading "-" removes a language; none of
// that may come from a request.
bool is_subtitle_key(std::string_view key);

// "subtitles" (the video's own tracks), then "automatic_captions" (marked automatic), each by
// its keys' order; a language both have appears as its own track only, which is what yt-dlp
// fetches for it. Keys that are not subtitle keys are left out, as are YouTube's "live_chat".
std::vector<SubtitleTrack> subtitle_tracks(const nlohmann::json& metadata);

// The language the video is spoken in: yt-dlp's "language", else the automatic track YouTube
// marks as the original ("en-orig" gives "en"); nothing when neither says.
std::optional<std::string> spoken_language(const nlohmann::json& metadata);

}  // namespace tovra
