#pragma once

// Files the app names itself in folders it owns, where anything may have been put instead: a
// folder, a FIFO, a device, a link. They are read only when they are regular files, never
// blocking on the way, and what else sits at such a name is cleared before it is written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra::platform {

// The whole of a regular file of at most `max_bytes`; anything else, or a larger file, is an
// error with the reason. A FIFO or device at the name is never waited on.
Expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Makes room for a regular file at `path`: a link, FIFO, socket or device there is removed; a
// regular file or nothing stays as is. A folder is never removed, since what it holds may be
// anybody's: it is an error that says so. Otherwise the error is the system's text.
Expected<Done, std::string> clear_way_for_file(const std::filesystem::path& path);

// Writes `bytes` to a new file at `path` (never through a link, never over anything) and
// flushes it to its disk before closing it. The error is the system's text.
Expected<Done, std::string> write_durable_file(const std::filesystem::path& path, std::string_view bytes);

// Puts `bytes` at `path` through a temporary file beside it, flushed to its disk before the
// rename over the old one, and then the folder's entries: after a crash or a power cut the name
// holds the old contents or the new, never a part. What else sits at the name is cleared first
// (clear_way_for_file); the error says what failed, and no temporary file stays.
Expected<Done, std::string> replace_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Flushes the folder's own entries (a rename into it) to its disk; a failure only loses that.
void sync_folder(const std::filesystem::path& folder);

}  // namespace tovra::platform
