#include "platform/owned_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/os_error.h"

namespace tovra::platform {
namespace {

// Records are a few hundred bytes; anything larger is not one of ours.
constexpr std::size_t max_contents = 65536;

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool read_all(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.append(buffer, static_cast<std::size_t>(got));
        if (out.size() > max_contents) return false;
    }
}

// Whether the held descriptor is still the file the folder lists under that name: its owner
// may have removed it between our open and our lock.
bool still_listed(int fd, const std::filesystem::path& path) {
    struct stat held {}, listed {};
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || !S_ISREG(held.st_mode)) return false;
    if (::lstat(path.c_str(), &listed) != 0) return false;
    return held.st_dev == listed.st_dev && held.st_ino == listed.st_ino;
}

}  // namespace

OwnedFile::OwnedFile(OwnedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), contents_(std::move(other.contents_)) {}

OwnedFile::~OwnedFile() {
    if (fd_ < 0) return;
    // Unlinked before the lock goes, so whoever takes the lock next finds it gone.
    ::unlink(path_.c_str());
    ::close(fd_);
}

Expected<OwnedFile, std::string> create_owned_file(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::string_view contents) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(os_error_text(error.value()));
    // Written under a hidden name that takers skip, and held before it gets its real name.
    std::string hidden = (folder / ("." + std::string(prefix) + "XXXXXX")).native();
    const int fd = ::mkostemp(hidden.data(), O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    const auto give_up = [&](int error_number) {
        ::unlink(hidden.c_str());
        ::close(fd);
        return fail(os_error_text(error_number));
    };
    if (::flock(fd, LOCK_EX) != 0) return give_up(errno);
    if (!write_all(fd, contents)) return give_up(errno != 0 ? errno : EIO);
    // The random part of the hidden name keeps the real one unique among the prefix's files.
    const std::filesystem::path listed = folder / (std::string(prefix) + hidden.substr(hidden.size() - 6));
    if (::rename(hidden.c_str(), listed.c_str()) != 0) return give_up(errno);
    return OwnedFile(fd, listed, std::string(contents));
}

std::vector<OwnedFile> take_abandoned_files(const std::filesystem::path& folder, std::string_view prefix) {
    std::vector<OwnedFile> taken;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path path = entries->path();
        if (!path.filename().native().starts_with(prefix)) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        std::string contents;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_listed(fd, path) || !read_all(fd, contents)) {
            ::close(fd);
            continue;
        }
        taken.push_back(OwnedFile(fd, path, std::move(contents)));
    }
    return taken;
}

}  // namespace tovra::platform
