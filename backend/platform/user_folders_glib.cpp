#include "platform/user_folders.h"

#include <glib.h>

namespace tovra::platform {

std::optional<std::filesystem::path> downloads_or_home_folder() {
    // GLib caches the special folders for the process; reload so a moved Downloads is found.
    g_reload_user_special_dirs_cache();
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); downloads && *downloads) {
        return std::filesystem::path(downloads);
    }
    if (const char* home = g_get_home_dir(); home && *home) return std::filesystem::path(home);
    return std::nullopt;
}

}  // namespace tovra::platform
