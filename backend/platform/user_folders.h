#pragma once

#include <filesystem>
#include <optional>

namespace tovra::platform {

// The user's Downloads folder as the desktop names it right now (user-dirs.dirs is read
// again on every call, so a change made while the app runs is seen), else the home folder.
// Neither is created or tested for existence.
std::optional<std::filesystem::path> downloads_or_home_folder();

}  // namespace tovra::platform
