#pragma once

// What a finished download lacks of the extras it asked for, from yt-dlp's lines after the file.

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace tovra {

// `cover_line` and `subtitles_line` are the texts after download_arguments.h's markers, none
// when yt-dlp printed no such line. The cover is missing when it was asked for and yt-dlp
// wrote none; a subtitle track when yt-dlp's list has no fetched file for its key, and every
// asked track when the list cannot be read. The sound alone asks for no subtitles.
void note_missing_extras(DownloadResult& result, const DownloadRequest& request,
                         const std::optional<std::string>& cover_line, const std::optional<std::string>& subtitles_line);

// yt-dlp's standard error without its warnings about the extras: a cover that could not be
// fetched ("Name or service not known") must not make a failed merge look like a network
// failure.
std::string without_extras_warnings(std::string_view error_text);

// Whether a line of yt-dlp's standard error says that the cover it fetched could not be
// converted or embedded, which fails the whole download although the video is not at fault.
// `streams_started`: whether the download of the streams has begun.
bool is_cover_failure(std::string_view line, bool streams_started);

}  // namespace tovra
