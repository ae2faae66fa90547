#include "supply/release_key.h"

// Generated at configure time from packaging/yt-dlp-release-key.asc (release_key.cmake).
#include "release_key_data.h"

namespace tovra {

std::string_view shipped_release_key() { return release_key_armored; }

}  // namespace tovra
