/*
 * Walks a zip entry by entry and recreates it below one open folder descriptor, returning the
 * number of bytes written to regular files. Each entry is counted, its name and type are checked,
 * its parent folders are opened one by one, and only then is the folder, link or file made. One
 * entry budget and one byte total run through the whole walk. The first failure ends it and leaves
 * what was already made for the caller to remove. The required executable is looked for once every
 * entry is in place.
 */
#include "supply/archive_unpacking.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/os_error.h"

namespace tovra {
namespace {

using platform::Fd;

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// Both fit only results that carry a byte count; open_parent returns a descriptor and so builds
// its UnpackFailure itself.
Expected<std::uint64_t, UnpackFailure> refuse(std::string reason) { return fail(UnpackFailure{true, std::move(reason)}); }
Expected<std::uint64_t, UnpackFailure> cannot(std::string reason) { return fail(UnpackFailure{false, std::move(reason)}); }

// libarchive's last error, which it may leave unset.
std::string error_text(archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "libarchive gave no reason";
}

// The name's components, "." and empty ones dropped; nothing when it is absolute or climbs.
std::optional<std::vector<std::string>> name_components(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    while (!name.empty()) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        // Without a further slash the rest is the last part, and the empty view ends the loop.
        // "./a//b/" gives a and b, so a folder entry's trailing slash adds no part.
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.emplace_back(part);
    }
    return parts;
}

// Whether a link at `depth` folders below the top stays inside: relative, with every ".." at
// its start and no more of them than there are real folders above it. A ".." after another
// component would climb from wherever that component leads, possibly a link; and every link
// is held to this rule, so descending through one lands inside too.
bool link_stays_inside(std::string_view target, std::size_t depth) {
    if (target.empty() || target.starts_with('/')) return false;
    std::size_t climbs = 0;
    bool descended = false;
    while (!target.empty()) {
        const auto slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // So "lib/../x" is refused at any depth: if lib is a link, the ".." would start from
            // the link's target.
            if (descended) return false;
            ++climbs;
        } else {
            descended = true;
        }
    }
    // At depth 1 "../lib/x" has one climb and passes; at depth 0, directly in the top folder, the
    // same target is refused.
    return climbs <= depth;
}

const char* refused_type(mode_t type) {
    switch (type) {
        case AE_IFCHR:
        case AE_IFBLK:
            return "a device";
        case AE_IFIFO:
            return "a FIFO";
        case AE_IFSOCK:
            return "a socket";
        default:
            return "of an unknown type";
    }
}

bool is_link_at(int folder, const std::string& name) {
    struct stat found {};
    return ::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode);
}

// Counts what the archive makes, entries and folders alike, against the limit.
// Taken before anything is made for it, so that what is on disk never exceeds the limit.
class EntryBudget {
public:
    explicit EntryBudget(std::uint64_t limit) : limit_(limit) {}
    // Example: "a/x" takes one for x and one for a. A later "a/y" takes two and gives a's back, so
    // three are used; a folder entry "a/" after that makes four.
    std::optional<UnpackFailure> take() {
        if (used_ < limit_) {
            ++used_;
            return std::nullopt;
        }
        return UnpackFailure{true, "it has more than " + std::to_string(limit_) + " entries, its folders counted"};
    }
    // What was taken for a folder that turned out to be there already.
    void give_back() { --used_; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

// The folder that holds the entry's last component, made as needed, each step opened without
// following a link.
Expected<Fd, UnpackFailure> open_parent(int top, const std::vector<std::string>& parts, const std::string& name,
                                        EntryBudget& budget) {
    // A duplicate, so that the caller can close the result without closing top, even when the
    // entry sits directly in the top folder and the loop does not run.
    Fd folder(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (!folder.is_open()) return fail(UnpackFailure{false, "cannot reopen the folder: " + platform::os_error_text(errno)});
    // Stops before the last part: for a/b/c.txt it makes or enters a and b and returns b's
    // descriptor.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (auto over = budget.take()) return fail(std::move(*over));
        if (::mkdirat(folder.get(), parts[i].c_str(), 0755) != 0) {
            if (errno != EEXIST) {
                return fail(UnpackFailure{false, "cannot create " + name + ": " + platform::os_error_text(errno)});
            }
            budget.give_back();
        }
        // O_NOFOLLOW covers the last component of a path alone, which is why the folders are
        // walked one at a time; opening the whole path at once would follow links in its middle.
        Fd next(::openat(folder.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.is_open()) {
            if (is_link_at(folder.get(), parts[i])) return fail(UnpackFailure{true, "the entry " + name + " would be written through a link"});
            return fail(UnpackFailure{true, "the entry " + name + " lies below something that is not a folder"});
        }
        folder = std::move(next);
    }
    return folder;
}

}  // namespace

Expected<std::uint64_t, UnpackFailure> unpack_zip_archive(const std::filesystem::path& archive_path,
                                                          const std::filesystem::path& into,
                                                          const std::string& top_executable,
                                                          const UnpackLimits& limits, const CancelFlag* cancel) {
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->is_set(); };
    const Fd top(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.is_open()) return cannot("cannot open " + into.string() + ": " + platform::os_error_text(errno));

    const std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader) return cannot("libarchive could not start");
    // yt-dlp publishes the one-folder build as a zip; no other format is read, so no tar
    // device or hard-link entries and no decompression filter need considering.
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return refuse(std::string("it is not a zip archive: ") + error_text(reader.get()));
    }

    EntryBudget budget(limits.max_entries);
    std::uint64_t written = 0;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        if (cancelled()) return cannot("cancelled");
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) break;
        // Codes below ARCHIVE_WARN are failures; a mere warning still leaves a usable entry.
        if (next < ARCHIVE_WARN) return refuse(std::string("it cannot be read: ") + error_text(reader.get()));
        if (auto over = budget.take()) return fail(std::move(*over));
        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (raw_name == nullptr) raw_name = archive_entry_pathname(entry);
        if (raw_name == nullptr) return refuse("an entry has no readable name");
        const std::string name = raw_name;
        if (name.size() > limits.max_name_bytes) {
            return refuse("an entry's name is longer than " + std::to_string(limits.max_name_bytes) + " bytes");
        }
        const auto parts = name_components(name);
        if (!parts) return refuse("the entry " + name + " is absolute or climbs out with ..");
        // The last part is the entry itself, so with max_depth 64 a name of 65 parts passes and
        // one of 66 is refused.
        if (parts->size() > limits.max_depth + 1) {
            return refuse("the entry " + name + " lies deeper than " + std::to_string(limits.max_depth) + " folders");
        }
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr) return refuse("the entry " + name + " is a hard link");
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return refuse("the entry " + name + " is " + refused_type(type));
        }
        // A name such as "./" leaves no parts; as a folder that is the top itself, which is
        // already there.
        if (parts->empty()) {
            if (type == AE_IFDIR) continue;
            return refuse("the entry " + name + " names the top folder itself");
        }
        // The first step that writes to disk for this entry. The checks on its name and type have
        // to stay above it, or a refused entry would already have made folders.
        auto parent = open_parent(top.get(), *parts, name, budget);
        if (!parent) return fail(std::move(parent).error());
        const std::string& leaf = parts->back();

        if (type == AE_IFDIR) {
            // The entry itself was counted above.
            if (::mkdirat(parent->get(), leaf.c_str(), 0755) == 0) continue;
            if (errno != EEXIST) return cannot("cannot create " + name + ": " + platform::os_error_text(errno));
            struct stat found {};
            // A folder made earlier for another entry's path is fine; a link to a folder is not,
            // and AT_SYMLINK_NOFOLLOW is what tells them apart.
            if (::fstatat(parent->get(), leaf.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(found.st_mode)) continue;
            return refuse("the folder " + name + " is already taken by a link or file");
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink_utf8(entry);
            if (target == nullptr) target = archive_entry_symlink(entry);
            // The last part does not count as a folder: for a/b/link the depth is 2, so "../../x"
            // passes and "../../../x" is refused.
            if (target == nullptr || !link_stays_inside(target, parts->size() - 1)) {
                return refuse("the link " + name + " points outside the folder" +
                              (target != nullptr ? std::string(", to ") + target : std::string()));
            }
            if (::symlinkat(target, parent->get(), leaf.c_str()) == 0) continue;
            if (errno == EEXIST) return refuse("the entry " + name + " appears twice");
            return cannot("cannot create the link " + name + ": " + platform::os_error_text(errno));
        }

        // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and
        // a link at that name is not followed. The mode stays 0600 until the contents are
        // complete.
        Fd file(::openat(parent->get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.is_open()) {
            if (errno == EEXIST) {
                if (is_link_at(parent->get(), leaf)) return refuse("the entry " + name + " would be written through a link");
                return refuse("the entry " + name + " appears twice");
            }
            return cannot("cannot create " + name + ": " + platform::os_error_text(errno));
        }
        for (;;) {
            if (cancelled()) return cannot("cancelled");
            const la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) return refuse("the entry " + name + " cannot be read: " + error_text(reader.get()));
            written += static_cast<std::uint64_t>(got);
            // Checked before the write, so the bytes on disk stay within max_bytes; the total runs
            // over all files, not this one alone.
            if (written > limits.max_bytes) {
                return refuse("it holds more than " + std::to_string(limits.max_bytes >> 20) + " MiB once unpacked");
            }
            // write may take fewer bytes than offered, so the rest goes out from where it stopped;
            // an interrupted call is repeated.
            for (la_ssize_t at = 0; at < got;) {
                const ssize_t put = ::write(file.get(), buffer.data() + at, static_cast<std::size_t>(got - at));
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) return cannot("cannot write " + name + ": " + platform::os_error_text(errno));
                at += put;
            }
        }
        // PyInstaller's launcher and its libraries need their execute bits; nothing needs a
        // set-id bit or a file others may change.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        // fchmod sets the mode exactly, whereas one given to openat is narrowed by the umask. One
        // execute bit in the archive is enough: 0744 becomes 0755, while 0660 becomes 0644.
        if (::fchmod(file.get(), executable ? 0755 : 0644) != 0) {
            return cannot("cannot set the mode of " + name + ": " + platform::os_error_text(errno));
        }
        // The archive's times, as any unpacker keeps them (a cached bytecode file may check its source's).
        if (archive_entry_mtime_is_set(entry)) {
            // Set after the last write, which would otherwise move the modification time again.
            // UTIME_OMIT leaves the access time alone, and a failure is ignored, as the contents
            // are already complete.
            const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
            (void)::futimens(file.get(), times);
        }
    }

    struct stat found {};
    // The type is checked without following a link because fchmodat below, with no flags, would
    // follow one and change the mode of its target.
    if (::fstatat(top.get(), top_executable.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) {
        return refuse("it has no regular file " + top_executable + " at the top");
    }
    if (::fchmodat(top.get(), top_executable.c_str(), 0755, 0) != 0) {
        return cannot("cannot make " + top_executable + " executable: " + platform::os_error_text(errno));
    }
    return written;
}

}  // namespace tovra
