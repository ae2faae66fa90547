#pragma once

// Unpacking a downloaded zip archive (yt-dlp's one-folder build) into a folder of its own,
// refusing the whole archive when any entry could reach outside that folder or the archive
// is larger than an engine ever is. The checksum list vouches for the archive's bytes, not
// for what a compromised build server or a future packaging mistake put in it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/cancel_flag.h"
#include "core/expected.h"

namespace tovra {

struct UnpackLimits {
    // Entries and the folders made for their names alike: a few kilobytes of names nested
    // thousands deep would otherwise make hundreds of thousands of folders.
    std::uint64_t max_entries = 10'000;
    // Folders above an entry; yt-dlp's own build goes five deep.
    std::size_t max_depth = 64;
    // The whole name of an entry, in bytes.
    std::size_t max_name_bytes = 1024;
    // Counted as the bytes are written, so a header that understates an entry's size gains nothing.
    std::uint64_t max_bytes = 512ull << 20;
};

struct UnpackFailure {
    // true: the archive itself is refused (a hostile or malformed entry, a limit); false: this
    // machine could not write it (a full disk) or the unpacking was cancelled.
    bool refused = false;
    std::string reason;
};

// Unpacks the zip at `archive` into `into`, an empty folder the caller made and removes on
// failure. Everything is created relative to that folder's descriptor without following a
// link, so nothing is ever written outside it: no absolute or climbing name, no link whose
// target leaves the folder, no entry through a link, no device, FIFO, socket or hard link.
// Every entry and every folder it makes count toward the entry limit; deeper or longer names
// are refused before anything is made for them.
// Regular files keep their execute bits (set-id bits and group or other write never).
// Afterwards `top_executable` must be a regular file at the top; it is made executable.
Expected<std::uint64_t, UnpackFailure> unpack_zip_archive(const std::filesystem::path& archive,
                                                          const std::filesystem::path& into,
                                                          const std::string& top_executable,
                                                          const UnpackLimits& limits = {},
                                                          const CancelFlag* cancel = nullptr);

}  // namespace tovra
