/*
 * Opens a finished download or its folder, and a fixed profile link, through the desktop's default
 * handler. Both file actions first pass the path through the same check and then use only the
 * resolved path it returns, never the caller's text. Launcher errors travel as details under a
 * catalogue entry the caller picks.
 */
#include "desktop/open_results.h"

#include <system_error>

#include "core/text.h"
#include "platform/file_system.h"
#include "platform/launcher.h"

namespace tovra {
namespace {

// What a download makes: a video's MP4 or the sound alone's M4A.
bool has_result_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    // A name whose only dot comes first, such as ".mp4", has no extension; "clip.MP4" gives "mp4"
    // and passes.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = text::ascii_lower(name.substr(dot + 1));
    return extension == "mp4" || extension == "m4a";
}

Result<Done> open_with(std::string_view target, const CatalogueEntry& failure) {
    auto started = platform::open_with_default_handler(target);
    if (!started) return fail(make_error(failure, std::move(started).error()));
    return Done{};
}

}  // namespace

Result<std::filesystem::path> check_video_file(std::string_view path) {
    auto canonical = platform::resolve_final_path(path);
    if (!canonical) return fail(make_error(errors::file_missing, std::move(canonical).error()));
    std::error_code ignored;
    // The resolved name is judged, so a link called a.mp4 that leads to notes.txt is refused. A
    // failed file lookup counts as not a regular file.
    if (!has_result_extension(*canonical) || !std::filesystem::is_regular_file(*canonical, ignored)) {
        return fail(make_error(errors::invalid_file));
    }
    return std::move(canonical).value();
}

Result<Done> open_file(std::string_view path) {
    auto video = check_video_file(path);
    if (!video) return fail(std::move(video).error());
    return open_with(video->native(), errors::open_file_failed);
}

Result<Done> open_folder(std::string_view path) {
    auto video = check_video_file(path);
    if (!video) return fail(std::move(video).error());
    if (!video->has_parent_path()) return fail(make_error(errors::open_folder_failed));
    return open_with(video->parent_path().native(), errors::open_folder_failed);
}

Result<Done> open_x_profile() { return open_with(profile_url, errors::open_profile_failed); }

}  // namespace tovra
