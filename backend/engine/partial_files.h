#pragma once

#include <filesystem>
#include <string_view>

namespace tovra {

// Deletes the temporary files yt-dlp left for a download: regular files in the folder whose
// names begin with the stem and end in ".part", ".ytdl" or ".temp", or contain ".part-Frag".
// Never fails; whatever cannot be listed or deleted is left alone.
void remove_partial_files(const std::filesystem::path& output_dir, std::string_view file_stem);

// Deletes the finished but unmerged streams of a download that failed: "<stem>.f<format>.<ext>"
// (format ids are digits, optionally with a "-suffix") and FFmpeg's "<stem>.temp.<ext>". Only
// names built on exactly this stem qualify.
void remove_stream_files(const std::filesystem::path& output_dir, std::string_view file_stem);

}  // namespace tovra
