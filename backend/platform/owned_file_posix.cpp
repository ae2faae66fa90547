#include "platform/owned_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/file_descriptor.h"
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
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.append(buffer, static_cast<std::size_t>(got));
        if (out.size() > max_contents) return false;
    }
}

FileIdentity identity_of(const struct stat& status) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The folder itself, never through a link: a link in its place is not our folder.
Expected<Fd, int> open_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    return Fd(fd);
}

// The names in the folder that begin with the prefix.
std::vector<std::string> names_with_prefix(int folder_fd, std::string_view prefix) {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given, so it gets a copy of ours.
    const int listing_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return names;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return names;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.starts_with(prefix)) names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

// A regular file of the folder, opened without following a link and without waiting on a
// pipe or a device; its identity comes with it.
Expected<Fd, int> open_entry(int folder_fd, const std::string& name, FileIdentity& identity) {
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(errno);
    Fd entry(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(errno);
    if (!S_ISREG(status.st_mode)) return fail(EINVAL);
    identity = identity_of(status);
    return entry;
}

// Whether the held descriptor is still the file the folder lists under that name: its owner
// may have removed it between our open and our lock.
bool still_listed(int fd, int folder_fd, const std::string& name) {
    struct stat held {}, listed {};
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || !S_ISREG(held.st_mode)) return false;
    if (::fstatat(folder_fd, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return held.st_dev == listed.st_dev && held.st_ino == listed.st_ino;
}

constexpr std::size_t suffix_length = 6;

// Six letters or digits for a fresh name.
std::string random_suffix() {
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[suffix_length] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::string suffix;
    for (unsigned char byte : bytes) suffix += letters[byte % letters.size()];
    return suffix;
}

// A file is made under a hidden name and held at once; one that kept that name for this long
// and is not held was left by a writer that died before it could name it.
constexpr std::chrono::minutes unnamed_file_age{1};

// "." + prefix + six letters or digits: the name a file has before it is complete.
bool is_unnamed_file(std::string_view name, std::string_view prefix) {
    if (!name.starts_with('.') || !name.substr(1).starts_with(prefix)) return false;
    const auto suffix = name.substr(1 + prefix.size());
    if (suffix.size() != suffix_length) return false;
    for (char c : suffix) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Removes the hidden files of writers that died while writing: stale, and free to lock.
void remove_unnamed_leftovers(int folder_fd, std::string_view prefix) {
    const std::string hidden_prefix = "." + std::string(prefix);
    for (const auto& name : names_with_prefix(folder_fd, hidden_prefix)) {
        if (!is_unnamed_file(name, prefix)) continue;
        FileIdentity identity;
        auto entry = open_entry(folder_fd, name, identity);
        if (!entry || ::flock(entry->get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat status {};
        if (::fstat(entry->get(), &status) != 0 || !still_listed(entry->get(), folder_fd, name)) continue;
        const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec));
        if (std::chrono::system_clock::now() - written < unnamed_file_age) continue;
        ::unlinkat(folder_fd, name.c_str(), 0);
    }
}

}  // namespace

OwnedFile::OwnedFile(OwnedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_fd_(std::exchange(other.folder_fd_, -1)),
      name_(std::move(other.name_)), path_(std::move(other.path_)), identity_(other.identity_),
      contents_(std::move(other.contents_)) {}

OwnedFile::~OwnedFile() {
    if (fd_ < 0) return;
    // Unlinked before the lock goes, so whoever takes the lock next finds it gone. Only when the
    // name still is this file: a file a stranger put there meanwhile is not ours to remove.
    if (still_listed(fd_, folder_fd_, name_)) ::unlinkat(folder_fd_, name_.c_str(), 0);
    keep();
}

void OwnedFile::keep() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (folder_fd_ >= 0) ::close(std::exchange(folder_fd_, -1));
}

Expected<OwnedFile, std::string> create_owned_file(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::string_view contents) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(os_error_text(error.value()));
    auto folder_fd = open_folder(folder);
    if (!folder_fd) return fail(os_error_text(folder_fd.error()));
    const int dir = folder_fd->get();
    // Written under a hidden name that takers skip, and held before it gets its real name.
    std::string suffix;
    std::string hidden;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        suffix = random_suffix();
        hidden = "." + std::string(prefix) + suffix;
        fd = ::openat(dir, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(os_error_text(errno));
    const auto give_up = [&](int error_number) {
        ::unlinkat(dir, hidden.c_str(), 0);
        ::close(fd);
        return fail(os_error_text(error_number));
    };
    if (::flock(fd, LOCK_EX) != 0) return give_up(errno);
    if (!write_all(fd, contents)) return give_up(errno != 0 ? errno : EIO);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return give_up(errno);
    // The random part keeps the real name unique among the prefix's files; never over another's.
    const std::string listed = std::string(prefix) + suffix;
    if (::renameat2(dir, hidden.c_str(), dir, listed.c_str(), RENAME_NOREPLACE) != 0) return give_up(errno);
    return OwnedFile(fd, folder_fd->release(), listed, folder / listed, identity_of(status), std::string(contents));
}

std::vector<OwnedFile> take_abandoned_files(const std::filesystem::path& folder, std::string_view prefix) {
    std::vector<OwnedFile> taken;
    auto folder_fd = open_folder(folder);
    if (!folder_fd) return taken;
    remove_unnamed_leftovers(folder_fd->get(), prefix);
    for (const auto& name : names_with_prefix(folder_fd->get(), prefix)) {
        FileIdentity identity;
        auto entry = open_entry(folder_fd->get(), name, identity);
        if (!entry) continue;
        std::string contents;
        if (::flock(entry->get(), LOCK_EX | LOCK_NB) != 0 || !still_listed(entry->get(), folder_fd->get(), name) ||
            !read_all(entry->get(), contents)) {
            continue;
        }
        const int own_folder_fd = ::fcntl(folder_fd->get(), F_DUPFD_CLOEXEC, 0);
        if (own_folder_fd < 0) continue;
        taken.push_back(OwnedFile(entry->release(), own_folder_fd, name, folder / name, identity, std::move(contents)));
    }
    return taken;
}

std::vector<HeldFile> held_files(const std::filesystem::path& folder, std::string_view prefix,
                                 const std::function<bool(const std::string& contents)>& wanted) {
    std::vector<HeldFile> held;
    auto folder_fd = open_folder(folder);
    if (!folder_fd) return held;
    for (const auto& name : names_with_prefix(folder_fd->get(), prefix)) {
        FileIdentity identity;
        auto entry = open_entry(folder_fd->get(), name, identity);
        std::string contents;
        if (!entry || !read_all(entry->get(), contents) || !wanted(contents)) continue;
        // Free for us means nobody holds it; taken back at once.
        if (::flock(entry->get(), LOCK_SH | LOCK_NB) == 0) continue;
        if (errno == EWOULDBLOCK) held.push_back({identity, std::move(contents)});
    }
    return held;
}

}  // namespace tovra::platform
