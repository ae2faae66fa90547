/*
 * Reads and replaces whole files through POSIX calls, with failures handed back as text. A read
 * opens the name first and judges the open descriptor. A replacement keeps a fixed order: the name
 * is cleared, the bytes go to a new temporary file and are flushed, the rename puts that file in
 * place, and the folder is flushed last. A failure before the rename leaves an old regular file
 * untouched.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "platform/file_descriptor.h"
#include "platform/os_error.h"

namespace tovra::platform {

namespace fs = std::filesystem;

Expected<std::string, std::string> read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.is_open()) return fail(path.string() + ": " + os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(path.string() + ": " + os_error_text(errno));
    // Asked of the descriptor, not the path, so the file checked is the one read even if the name
    // changes meanwhile.
    if (!S_ISREG(info.st_mode)) return fail(path.string() + " is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return fail(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string contents;
    char buffer[8192];
    // With a limit of 10000, a file that grew to 12000 gives 8192 bytes, then 3808, and fails
    // there; at most one buffer is held beyond the limit.
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(path.string() + ": " + os_error_text(errno));
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
        // The file may grow while it is read.
        if (contents.size() > max_bytes) return fail(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    }
    return contents;
}

Expected<Done, std::string> clear_way_for_file(const fs::path& path) {
    std::error_code error;
    // Looks at a link itself, so that one to a regular file is still removed below.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) return fail(error.message());
    if (!fs::exists(status) || fs::is_regular_file(status)) return Done{};
    if (fs::is_directory(status)) return fail(path.string() + " is a folder, not a file");
    // A link goes without what it points to.
    fs::remove(path, error);
    if (error) return fail(path.string() + ": " + error.message());
    return Done{};
}

Expected<Done, std::string> write_durable_file(const fs::path& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.is_open()) return fail(path.string() + ": " + os_error_text(errno));
    // One write may take only part: if 4096 of 10000 bytes go, the next starts at 4096 with 5904
    // left. Empty input skips the loop and leaves an empty file.
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t put = ::write(fd.get(), bytes.data() + at, bytes.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return fail(path.string() + ": " + os_error_text(errno));
        at += static_cast<std::size_t>(put);
    }
    if (::fsync(fd.get()) != 0) return fail(path.string() + ": " + os_error_text(errno));
    // Closed by hand because a destructor could not report the error; release() keeps the
    // descriptor from being closed twice.
    if (::close(fd.release()) != 0) return fail(path.string() + ": " + os_error_text(errno));
    return Done{};
}

void sync_folder(const fs::path& folder) {
    const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.is_open()) (void)::fsync(fd.get());
}

Expected<Done, std::string> replace_file_durably(const fs::path& path, std::string_view bytes) {
    // A folder or FIFO at the name would refuse the rename below for good.
    if (auto cleared = clear_way_for_file(path); !cleared) {
        return fail("cannot clear the way for " + path.string() + ": " + cleared.error());
    }
    // Beside the target, since a rename cannot cross file systems.
    fs::path temporary = path;
    temporary += ".tmp-" + std::to_string(std::random_device{}());
    if (auto written = write_durable_file(temporary, bytes); !written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail("cannot write " + temporary.string() + ": " + written.error());
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail("cannot rename " + temporary.string() + " to " + path.string() + ": " + error.message());
    }
    // Only after the rename, as that is the entry to be flushed.
    sync_folder(path.parent_path());
    return Done{};
}

}  // namespace tovra::platform
