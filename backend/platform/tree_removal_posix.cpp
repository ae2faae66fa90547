#include "platform/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/os_error.h"

namespace tovra::platform {
namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder on the way down: its name in the one above, and who it is, so that the climb back
// through ".." can tell when someone moved the tree meanwhile.
struct Level {
    std::string name;
    dev_t device;
    ino_t inode;
};

Expected<Done, std::string> os_failure(const std::string& what, int error_number) {
    return fail(what + ": " + os_error_text(error_number));
}

bool is_folder_at(int folder, const char* name, unsigned char type) {
    if (type != DT_UNKNOWN) return type == DT_DIR;
    struct stat found {};
    return ::fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(found.st_mode);
}

// Empties the folder open as `folder` of everything but folders, and names its first folder,
// if any. The listing starts from the beginning each time: what was removed is gone from it.
Expected<std::optional<std::string>, std::string> clear_files_until_a_folder(int folder, const std::string& where) {
    Fd listing(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!listing.is_open()) return fail(where + ": " + os_error_text(errno));
    DIR* stream = ::fdopendir(listing.get());
    if (stream == nullptr) return fail(where + ": " + os_error_text(errno));
    listing.release();
    // The copy shares its offset with `folder`, which an earlier listing moved on.
    ::rewinddir(stream);
    std::optional<std::string> found;
    std::optional<std::string> failure;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (is_folder_at(folder, entry->d_name, entry->d_type)) {
            found = name;
            break;
        }
        if (::unlinkat(folder, entry->d_name, 0) != 0 && errno != ENOENT) {
            // A folder that took the name since it was listed is removed as a folder.
            if (errno == EISDIR) {
                found = name;
                break;
            }
            failure = where + "/" + name + ": " + os_error_text(errno);
            break;
        }
        errno = 0;
    }
    if (!found && !failure && errno != 0) failure = where + ": " + os_error_text(errno);
    ::closedir(stream);
    if (failure) return fail(std::move(*failure));
    return found;
}

}  // namespace

Expected<Done, std::string> remove_tree_at(int parent, const std::string& name) {
    struct stat top {};
    if (::fstatat(parent, name.c_str(), &top, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Done{};
        return os_failure(name, errno);
    }
    if (!S_ISDIR(top.st_mode)) {
        if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return os_failure(name, errno);
        return Done{};
    }
    Fd current(::openat(parent, name.c_str(), folder_flags));
    if (!current.is_open()) {
        if (errno == ENOENT) return Done{};
        return os_failure(name, errno);
    }
    std::vector<Level> levels;
    struct stat opened {};
    if (::fstat(current.get(), &opened) != 0) return os_failure(name, errno);
    levels.push_back({name, opened.st_dev, opened.st_ino});
    // `where` names the folder in errors: its top and how deep the walk is.
    const auto where = [&] {
        return levels.size() == 1 ? name : name + " (" + std::to_string(levels.size() - 1) + " folders down)";
    };
    while (!levels.empty()) {
        auto below = clear_files_until_a_folder(current.get(), where());
        if (!below) return fail(std::move(below).error());
        if (*below) {
            Fd next(::openat(current.get(), (*below)->c_str(), folder_flags));
            if (!next.is_open()) {
                if (errno == ENOENT) continue;
                // Replaced by a file or link since it was listed: that goes by itself.
                if (errno == ENOTDIR || errno == ELOOP) {
                    if (::unlinkat(current.get(), (*below)->c_str(), 0) != 0 && errno != ENOENT) {
                        return os_failure(where() + "/" + **below, errno);
                    }
                    continue;
                }
                return os_failure(where() + "/" + **below, errno);
            }
            if (::fstat(next.get(), &opened) != 0) return os_failure(where() + "/" + **below, errno);
            levels.push_back({std::move(**below), opened.st_dev, opened.st_ino});
            current = std::move(next);
            continue;
        }
        // Empty now: climb to the folder above and remove this one from it.
        const Level emptied = std::move(levels.back());
        levels.pop_back();
        Fd above;
        if (levels.empty()) {
            above = Fd(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
        } else {
            above = Fd(::openat(current.get(), "..", folder_flags));
            if (above.is_open()) {
                struct stat climbed {};
                if (::fstat(above.get(), &climbed) != 0 || climbed.st_dev != levels.back().device ||
                    climbed.st_ino != levels.back().inode) {
                    return fail(where() + " was moved while it was being removed");
                }
            }
        }
        if (!above.is_open()) return os_failure(where(), errno);
        current = std::move(above);
        if (::unlinkat(current.get(), emptied.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            return os_failure(levels.empty() ? name : where() + "/" + emptied.name, errno);
        }
    }
    return Done{};
}

Expected<Done, std::string> remove_tree(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return fail(path.string() + " names no entry of a folder");
    // The folder that holds it is the caller's choice, and may be reached through a link.
    const Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open()) {
        if (errno == ENOENT) return Done{};
        return os_failure(parent.string(), errno);
    }
    auto removed = remove_tree_at(folder.get(), name);
    if (!removed) return fail(parent.string() + "/" + removed.error());
    return Done{};
}

}  // namespace tovra::platform
