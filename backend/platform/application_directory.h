#pragma once

#include <filesystem>
#include <string>

#include "platform/expected.h"

namespace tovra::platform {

// The folder of the running executable, where yt-dlp, ffmpeg and ffprobe are shipped.
Expected<std::filesystem::path, std::string> application_directory();

}  // namespace tovra::platform
