#pragma once

#include <filesystem>

namespace tovra::platform {

// The user's data folder: $XDG_DATA_HOME when it names an absolute path, else the desktop's
// default (~/.local/share). Read again on every call, unlike GLib's cached answer, so that a
// test can move it between cases.
std::filesystem::path user_data_folder();

}  // namespace tovra::platform
