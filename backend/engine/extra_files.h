#pragma once

// The files yt-dlp writes beside a download for what goes inside it: the cover and the
// subtitles, before they are embedded.

#include <string_view>

namespace tovra {

// Whether `name` is such a file of the stem: "<stem>.<image>" (webp, jpg, jpeg, png) or
// "<stem>.<language>.<subtitle>" (vtt, srt), either maybe with ".part" after it. Those are names
// a user's own files may have too, so only a stem this application gives a download counts:
// one ending in "[<id>]", maybe with " (<n>)" or "-new" after it.
bool is_extra_file_name(std::string_view name, std::string_view file_stem);

}  // namespace tovra
