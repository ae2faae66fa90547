#pragma once

// An exclusive lock shared by every process of the user, held through a lock file: the
// system lets go of it when its holder's process ends, however it ends. Two threads of one
// process exclude each other as well, each through its own opening of the file.

#include <filesystem>
#include <optional>
#include <string>

#include "core/expected.h"
#include "platform/file_descriptor.h"

namespace tovra::platform {

class FileLock {
public:
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

private:
    friend Expected<std::optional<FileLock>, std::string> try_lock_file(const std::filesystem::path&);
    explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

// The lock on `path` (created when missing), or nothing while another holder has it. A lock
// that is not a regular file is an error that says so: a link, FIFO or device in its place is
// cleared first, but a folder is never removed, whoever's files it holds. Otherwise the error is
// the system's text.
Expected<std::optional<FileLock>, std::string> try_lock_file(const std::filesystem::path& path);

}  // namespace tovra::platform
