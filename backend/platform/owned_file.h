#pragma once

// Small files that belong to a running piece of work. Each is held under an exclusive lock for
// as long as its owner has it open, and the system lets go of the lock when the owner's
// process ends, however it ends: a file whose lock can be taken was left by an owner that is
// gone, while one that is still held belongs to work running now, maybe in another instance.
//
// The folder is our own: a link in its place, or a link, folder or device among its files, is
// never followed, so nothing here ever reads or removes a file elsewhere.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace tovra::platform {

// Which file an entry is, whatever its name.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class OwnedFile {
public:
    OwnedFile(OwnedFile&& other) noexcept;
    OwnedFile& operator=(OwnedFile&&) = delete;
    // Removes the file while still holding it, then lets go.
    ~OwnedFile();

    const std::string& contents() const { return contents_; }
    const std::filesystem::path& path() const { return path_; }
    FileIdentity identity() const { return identity_; }

    // Lets go without removing the file: its work is left for a later owner.
    void keep();

private:
    friend Expected<OwnedFile, std::string> create_owned_file(const std::filesystem::path&, std::string_view,
                                                              std::string_view);
    friend std::vector<OwnedFile> take_abandoned_files(const std::filesystem::path&, std::string_view);
    OwnedFile(int fd, int folder_fd, std::string name, std::filesystem::path path, FileIdentity identity,
              std::string contents)
        : fd_(fd), folder_fd_(folder_fd), name_(std::move(name)), path_(std::move(path)), identity_(identity),
          contents_(std::move(contents)) {}

    int fd_;
    int folder_fd_;  // the folder as it was opened, so that a link put in its place later changes nothing
    std::string name_;
    std::filesystem::path path_;
    FileIdentity identity_;
    std::string contents_;
};

// A new file in the folder (created when missing) with a fresh name that begins with the prefix,
// holding the contents. Nobody sees it before it is complete and held. The error is the
// system's text.
Expected<OwnedFile, std::string> create_owned_file(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::string_view contents);

// The files of the folder named with the prefix whose owners are gone, now held by the caller;
// those still held by someone are left alone. A folder that cannot be read has none. Files
// whose writers died before they were complete, still under their hidden names, are removed
// once they are a minute old and nobody holds them.
std::vector<OwnedFile> take_abandoned_files(const std::filesystem::path& folder, std::string_view prefix);

struct HeldFile {
    FileIdentity identity;
    std::string contents;
};

// The files of the folder named with the prefix that somebody holds right now (this process
// included, through any OwnedFile) and whose contents `wanted` accepts. Only those are tried,
// and only for an instant, so that an owner-to-be rarely finds one busy because of us.
std::vector<HeldFile> held_files(const std::filesystem::path& folder, std::string_view prefix,
                                 const std::function<bool(const std::string& contents)>& wanted);

}  // namespace tovra::platform
