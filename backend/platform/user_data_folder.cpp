#include "platform/user_data_folder.h"

#include <glib.h>

namespace tovra::platform {

std::filesystem::path user_data_folder() {
    // The XDG rule: a relative or empty value is invalid and ignored.
    const char* configured = g_getenv("XDG_DATA_HOME");
    if (configured != nullptr && g_path_is_absolute(configured)) return std::filesystem::path(configured);
    return std::filesystem::path(g_get_home_dir()) / ".local" / "share";
}

}  // namespace tovra::platform
