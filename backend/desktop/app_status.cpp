/*
 * Gathers what the settings show about the machine and runs the folder picker. The status stops at
 * the first failure of the download folder or the engine version, in that order, and passes that
 * error on unchanged.
 */
#include "desktop/app_status.h"

#include <system_error>

#include "engine/sign_in_browser.h"
#include "supply/tool_runner.h"
#include "supply/release_dates.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace tovra {

Result<std::filesystem::path> default_download_dir() {
    auto folder = platform::downloads_or_home_folder();
    if (!folder) return fail(make_error(errors::downloads_missing));
    return std::move(folder).value();
}

Result<AppStatus> get_app_status(const AppHandle& app) {
    auto folder = default_download_dir();
    if (!folder) return fail(std::move(folder).error());
    auto version = engine_version(app);
    if (!version) return fail(std::move(version).error());
    // Has to be worked out before the version string is moved into the status below.
    const auto age = engine_age_days(*version, today_utc());
    const auto home = platform::home_folder();
    const auto config = platform::config_folder();
    // A missing home or config folder becomes an empty path and does not fail the status.
    return AppStatus{platform::path_text(*folder), std::move(version).value(), std::string(app_version), age,
                     sign_in_browsers_present(home.value_or(""), config.value_or(""))};
}

Result<std::optional<std::string>> choose_download_dir(AppHandle& app, std::string_view current) {
    std::optional<std::filesystem::path> start;
    std::error_code ignored;
    if (!current.empty() && current.find('\0') == std::string_view::npos &&
        std::filesystem::is_directory(std::filesystem::path(current), ignored)) {
        // The picker starts in the current folder only if it still exists; otherwise it gets no
        // starting folder.
        start = std::filesystem::path(current);
    }
    auto picked = app.pick_folder(folder_picker_title, start);
    if (!picked) return fail(make_error(errors::folder_picker, std::move(picked).error()));
    // Closing the picker is a success holding nothing, distinct from the error above.
    if (!*picked) return std::optional<std::string>();
    return std::optional<std::string>(platform::path_text(**picked));
}

}  // namespace tovra
