/*
 * Answers questions about folders and paths through POSIX calls, each function on its own with no
 * shared state. Where a call can fail with a reason, errno is turned into text at once, before
 * another call can overwrite it.
 */
#include "platform/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/os_error.h"

namespace tovra::platform {

Expected<std::uint64_t, std::string> available_bytes(const std::filesystem::path& folder) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) return fail(os_error_text(errno));
    // Widened before multiplying: 2,000,000 free blocks of 4096 bytes make 8,192,000,000, which 32
    // bits cannot hold.
    return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

Expected<std::filesystem::path, std::string> resolve_final_path(std::string_view path) {
    const std::string text(path);
    // realpath stops at the first NUL, so without this check "a\0b" would resolve as "a".
    if (text.find('\0') != std::string::npos) return fail(os_error_text(EINVAL));
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
    if (!resolved) return fail(os_error_text(errno));
    return std::filesystem::path(resolved.get());
}

Expected<Done, std::string> try_creating_file_in(const std::filesystem::path& folder) {
    // Hidden and unique (mkostemp opens with O_CREAT | O_EXCL), so no one's file is touched.
    std::string name = (folder / ".tovra-write-test-XXXXXX").native();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    ::close(fd);
    ::unlink(name.c_str());
    return Done{};
}

bool entry_exists(const std::filesystem::path& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling link counts as existing; any failure, even a
    // denied permission, reads as absent.
    return ::lstat(path.c_str(), &status) == 0;
}

std::string path_text(const std::filesystem::path& path) { return text::decode_utf8_lossy(path.native()); }

}  // namespace tovra::platform
