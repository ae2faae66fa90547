#pragma once

// The one yt-dlp command line of a download.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr std::string_view download_progress_template =
    "download:TOVRA_PROGRESS|%(progress._percent_str)s|%(progress._downloaded_bytes_str)s|"
    "%(progress._total_bytes_str)s|%(progress._speed_str)s|%(progress._eta_str)s|%(info.vcodec)s|%(info.acodec)s";

inline constexpr std::string_view final_file_marker = "TOVRA_FILE|";

// Best video up to the height with the best audio, preferring MP4 and M4A streams.
std::string format_selector(std::uint16_t quality);

// yt-dlp's template for the download's files: the folder and stem, any "%" kept literal.
std::string output_template(const std::filesystem::path& output_dir, std::string_view file_stem);

// `sign_in` (none, or the two of sign_in_browser.h) goes right before the link, which stays last.
std::vector<std::string> download_arguments(const std::filesystem::path& ffmpeg_folder, std::uint16_t quality,
                                            const std::string& output_template, const std::string& link,
                                            const std::vector<std::string>& sign_in = {});

}  // namespace tovra
