#pragma once

// yt-dlp's progress-template and post-processing lines as download-progress records.

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace tovra {

inline constexpr std::string_view progress_marker = "TOVRA_PROGRESS|";

// Printed before yt-dlp's post-processing of the sound alone, followed by the codec it fetched:
// anything but AAC is converted then, and only that conversion is a stage of its own.
inline constexpr std::string_view sound_codec_marker = "TOVRA_SOUND|";

// The record every download opens with, before yt-dlp starts.
DownloadProgress fetching_progress();

// A progress record for one output line, or nothing when the line carries none.
std::optional<DownloadProgress> parse_progress_line(std::string_view line);

// Whether a progress line is of one of the video's streams rather than of a subtitle file,
// whose description names no codec.
bool is_stream_progress_line(std::string_view line);

// A display field as yt-dlp wrote it, trimmed; nothing for yt-dlp's placeholders.
std::optional<std::string> clean_progress_field(std::string_view field);

}  // namespace tovra
