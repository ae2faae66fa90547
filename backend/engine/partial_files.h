#pragma once

// A download's temporary files, told apart from everything else in its folder.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra {

// Whether the name is the stem followed by one of the endings yt-dlp and FFmpeg give the files
// of a download they have not finished: ".part", ".<ext>.part", ".f<format>.<ext>.part", any of
// those three without ".part" but with ".part-Frag<n>" (and maybe ".part" again) or ".ytdl"
// after them, ".temp.<ext>", and the unmerged stream ".f<format>.<ext>". Format ids are digits,
// optionally with a "-suffix" such as "251-drc"; <ext> is one yt-dlp gives what it fetches or
// makes (is_media_extension). The cover and subtitle files of a download's stem count too
// (extra_files.h). Nothing else qualifies: "<stem> (2).mp4.part" belongs to another download,
// "<stem> - cut.mkv.part" and "<stem>.temp.docx" to someone else.
bool is_temporary_file_name(std::string_view name, std::string_view file_stem);

// "mp4", "m4a", "webm", "opus" and the other extensions of the streams, files, covers and
// subtitles yt-dlp and FFmpeg write; not "txt" or "docx".
bool is_media_extension(std::string_view extension);

// The names "<stem>.<ext>" in the folder, any letters and digits as <ext>: a single stream
// fetched for the sound alone lands as one of these (yt-dlp adds no format id when it fetches
// one stream), as do a conversion's output and the finished file.
std::set<std::string> stem_files(const std::filesystem::path& dir, std::string_view stem);

// Deletes the regular files in the folder whose names are temporary names of the stem. A
// failed deletion is ignored; the error is the system's text when the folder cannot be listed.
Expected<Done, std::string> remove_partial_files(const std::filesystem::path& output_dir,
                                                 std::string_view file_stem);

}  // namespace tovra
