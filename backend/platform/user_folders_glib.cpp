#include "platform/user_folders.h"

#include <glib.h>

#include <cstdlib>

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

std::optional<std::filesystem::path> home_folder() {
    if (const char* home = g_get_home_dir(); home && *home) return std::filesystem::path(home);
    return std::nullopt;
}

std::optional<std::filesystem::path> config_folder() {
    // GLib keeps the first answer for the process; read the variable as yt-dlp does, afresh.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return std::filesystem::path(config);
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".config";
}

}  // namespace tovra::platform
