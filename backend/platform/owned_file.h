#pragma once

// Small files that belong to a running piece of work. Each is held under an exclusive lock for
// as long as its owner has it open, and the system lets go of the lock when the owner's
// process ends, however it ends: a file whose lock can be taken was left by an owner that is
// gone, while one that is still held belongs to work running now, maybe in another instance.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace tovra::platform {

class OwnedFile {
public:
    OwnedFile(OwnedFile&& other) noexcept;
    OwnedFile& operator=(OwnedFile&&) = delete;
    // Removes the file while still holding it, then lets go.
    ~OwnedFile();

    const std::string& contents() const { return contents_; }
    const std::filesystem::path& path() const { return path_; }

private:
    friend Expected<OwnedFile, std::string> create_owned_file(const std::filesystem::path&, std::string_view,
                                                              std::string_view);
    friend std::vector<OwnedFile> take_abandoned_files(const std::filesystem::path&, std::string_view);
    OwnedFile(int fd, std::filesystem::path path, std::string contents)
        : fd_(fd), path_(std::move(path)), contents_(std::move(contents)) {}

    int fd_;
    std::filesystem::path path_;
    std::string contents_;
};

// A new file in the folder (created when missing) with a fresh name that begins with the prefix,
// holding the contents. Nobody sees it before it is complete and held. The error is the
// system's text.
Expected<OwnedFile, std::string> create_owned_file(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::string_view contents);

// The files of the folder named with the prefix whose owners are gone, now held by the caller;
// those still held by someone are left alone. A folder that cannot be read has none.
std::vector<OwnedFile> take_abandoned_files(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace tovra::platform
