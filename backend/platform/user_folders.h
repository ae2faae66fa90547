#pragma once

#include <filesystem>
#include <optional>

namespace tovra::platform {

// The user's Downloads folder as the desktop names it right now (user-dirs.dirs is read
// again on every call, so a change made while the app runs is seen), else the home folder.
// Neither is created or tested for existence.
std::optional<std::filesystem::path> downloads_or_home_folder();

// The home folder ($HOME, else the password database's) and the user's configuration folder
// ($XDG_CONFIG_HOME when set, else ~/.config), where browsers keep their profiles. Read on
// every call; nothing is created or tested.
std::optional<std::filesystem::path> home_folder();
std::optional<std::filesystem::path> config_folder();

}  // namespace tovra::platform
