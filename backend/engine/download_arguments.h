#pragma once

// The one yt-dlp command line of a download.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "engine/progress.h"

namespace tovra {

inline constexpr std::string_view download_progress_template =
    "download:TOVRA_PROGRESS|%(progress._percent_str)s|%(progress._downloaded_bytes_str)s|"
    "%(progress._total_bytes_str)s|%(progress._speed_str)s|%(progress._eta_str)s|%(info.vcodec)s|%(info.acodec)s";

inline constexpr std::string_view final_file_marker = "TOVRA_FILE|";
// After the file: the cover yt-dlp wrote ("NA" when none), and the subtitles it was asked for
// as JSON, each with a "filepath" once fetched.
inline constexpr std::string_view cover_marker = "TOVRA_COVER|";
inline constexpr std::string_view subtitles_marker = "TOVRA_SUBTITLES|";

// A format id yt-dlp can be asked for by name: 1 to 64 of A-Z, a-z, 0-9, "-", "_" and ".", as
// YouTube's ("137", "251-drc", "140-1", "616-sr", "hls-1080p") are.
bool is_format_id(std::string_view id);

// yt-dlp's "--format" and "--format-sort" pair: exactly `format_ids` (stream_choice.h's pick,
// joined by "+") when given and still listed; else, for a picture, the video whose short side is
// the largest up to `quality`, H.264 first among those, with AAC sound first; for the sound alone
// (`audio_only`, `quality` unused), the best sound, AAC first. The ids must be checked already
// (shell/contract.h): yt-dlp reads "/", "+", "," and brackets in them as its own syntax.
std::vector<std::string> format_arguments(std::uint16_t quality, bool audio_only,
                                          const std::vector<std::string>& format_ids = {});

// yt-dlp's template for the download's files: the folder and stem, any "%" kept literal.
std::string output_template(const std::filesystem::path& output_dir, std::string_view file_stem);

// What goes inside the file besides the picture and the sound: with `embed_metadata` the
// title, channel, date, description, link, chapters and the cover (as JPEG); the subtitle
// tracks for a picture only, as mov_text. Each is reported after the file (the markers above),
// and a track that cannot be fetched costs only itself. Keys that are not subtitle keys are
// left out.
std::vector<std::string> extras_arguments(bool embed_metadata, const std::vector<SubtitleTrack>& subtitles,
                                          bool audio_only);

// `extras` (extras_arguments()) without the cover: for a second run after yt-dlp fetched a
// cover it could not convert or embed. The details, chapters and subtitles stay.
std::vector<std::string> without_cover(const std::vector<std::string>& extras);

// `sign_in` (none, or the two of sign_in_browser.h) goes right before the link, which stays last;
// `extras` (extras_arguments()) right before the output template.
// The sound alone ends as an M4A file (yt-dlp's audio extraction, which copies AAC as it is);
// a picture as an MP4.
std::vector<std::string> download_arguments(const std::filesystem::path& ffmpeg_folder, std::uint16_t quality,
                                            bool audio_only, const std::string& output_template, const std::string& link,
                                            const std::vector<std::string>& sign_in = {},
                                            const std::vector<std::string>& format_ids = {},
                                            const std::vector<std::string>& extras = {});

}  // namespace tovra
