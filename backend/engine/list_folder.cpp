#include "engine/list_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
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
    if (!create) return folder;
    if (::mkdir(folder.c_str(), 0755) == 0) return folder;
    const int made = errno;
    struct stat entry{};
    // lstat, not stat: a link of the list's name could lead anywhere.
    if (made == EEXIST && ::lstat(folder.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) return folder;
    return fail(make_error(errors::invalid_folder,
                           folder.string() + ": " + (made == EEXIST ? "ليس مجلدًا" : std::strerror(made))));
}

}  // namespace tovra
