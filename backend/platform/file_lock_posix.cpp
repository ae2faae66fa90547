/*
 * Takes the lock without waiting: opens the file, calls flock on it, then checks that the path
 * still names the file it locked. The returned FileLock owns the descriptor, and closing that lets
 * the lock go.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/regular_file.h"

namespace tovra::platform {

Expected<std::optional<FileLock>, std::string> try_lock_file(const std::filesystem::path& path) {
    // Twice at most: the name may have been replaced between opening and locking.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto cleared = clear_way_for_file(path); !cleared) return fail(std::move(cleared).error());
        // Should a link or device take the name after the clearing, O_NOFOLLOW fails on the link
        // and O_NONBLOCK keeps the open from waiting on the device.
        Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
        if (!fd.is_open()) return fail(path.string() + ": " + os_error_text(errno));
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0) return fail(path.string() + ": " + os_error_text(errno));
        if (!S_ISREG(opened.st_mode)) return fail(path.string() + " is not a regular file, so it cannot be a lock");
        int locked;
        do {
            locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            if (errno == EWOULDBLOCK) return std::optional<FileLock>();
            return fail(path.string() + ": " + os_error_text(errno));
        }
        // Locking a file that has since left its name would exclude nobody.
        struct stat named {};
        // Inode numbers are unique only within one device, so both are compared. Going round again
        // closes fd, which drops the stale lock.
        if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            continue;
        }
        return std::optional<FileLock>(FileLock(std::move(fd)));
    }
    return fail(path.string() + " keeps changing");
}

}  // namespace tovra::platform
