#pragma once

#include <filesystem>
#include <string>

#include "core/expected.h"

namespace tovra::platform {

// The running executable's own path.
Expected<std::filesystem::path, std::string> executable_path();

// The folder of the running executable, where yt-dlp, ffmpeg and ffprobe are shipped.
Expected<std::filesystem::path, std::string> application_directory();

}  // namespace tovra::platform
