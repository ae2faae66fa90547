/*
 * Builds the path of a list's folder from the resolved parent and the cleaned title, and makes it
 * on request. The parent must already exist, since only the last level is created.
 */
#include "engine/list_folder.h"

#include <string>
#include <system_error>

#include "engine/file_naming.h"
#include "platform/file_system.h"

namespace tovra {

Result<std::filesystem::path> list_folder(std::string_view parent, std::string_view list_title, bool create) {
    if (parent.find('\0') != std::string_view::npos) return fail(make_error(errors::invalid_folder));
    const auto resolved = platform::resolve_final_path(parent);
    std::error_code ignored;
    if (!resolved || !std::filesystem::is_directory(*resolved, ignored)) {
        return fail(make_error(errors::invalid_folder));
    }
    auto folder = *resolved / sanitize_file_name(list_title);
    // Without create the path is returned unchecked: it may not exist yet, or may name a file.
    if (!create) return folder;
    std::error_code made;
    if (std::filesystem::create_directory(folder, made)) return folder;
    // symlink_status, not status: a link of the list's name could lead anywhere.
    std::error_code looked;
    // Creation that returns false without an error means a directory was already there, possibly
    // reached through a link.
    if (!made && std::filesystem::is_directory(std::filesystem::symlink_status(folder, looked))) return folder;
    return fail(make_error(errors::invalid_folder,
                           folder.string() + ": " + (made ? made.message() : std::string("ليس مجلدًا"))));
}

}  // namespace tovra
