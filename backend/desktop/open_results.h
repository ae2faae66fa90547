#pragma once

// Opening a finished video, its folder, or the developer's profile with the desktop's
// default handlers.

#include <filesystem>
#include <string_view>

#include "core/app_error.h"

namespace tovra {

inline constexpr std::string_view profile_url = TOVRA_PROFILE_URL;

// The path with links and relative parts resolved, once it names an existing .mp4 or .m4a file.
Result<std::filesystem::path> check_video_file(std::string_view path);

Result<Done> open_file(std::string_view path);
Result<Done> open_folder(std::string_view path);
Result<Done> open_x_profile();

}  // namespace tovra
