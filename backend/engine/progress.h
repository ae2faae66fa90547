#pragma once

// yt-dlp's progress-template and post-processing lines as download-progress records.

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace tovra {

inline constexpr std::string_view progress_marker = "TOVRA_PROGRESS|";

// The record every download opens with, before yt-dlp starts.
DownloadProgress fetching_progress();

// A progress record for one output line, or nothing when the line carries none.
std::optional<DownloadProgress> parse_progress_line(std::string_view line);

// A display field as yt-dlp wrote it, trimmed; nothing for yt-dlp's placeholders.
std::optional<std::string> clean_progress_field(std::string_view field);

}  // namespace tovra
