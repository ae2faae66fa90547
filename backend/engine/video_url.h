#pragma once

// Checks that a pasted link points at a single YouTube video and normalises it for yt-dlp.

#include <string>
#include <string_view>

#include "core/app_error.h"

namespace tovra {

// The link in its standard serialisation (scheme and host lower-cased, default port dropped,
// unsafe characters percent-encoded), query and fragment kept; otherwise an invalid_url
// error. Surrounding white space of any kind is ignored.
Result<std::string> validate_video_url(std::string_view text);

// 6 to 32 characters, each an ASCII letter, digit, "_" or "-".
bool is_valid_video_id(std::string_view id);

}  // namespace tovra
