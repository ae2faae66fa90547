#pragma once

// Files the app names itself in folders it owns, where anything may have been put instead: a
// folder, a FIFO, a device, a link. They are read only when they are regular files, never
// blocking on the way, and what else sits at such a name is cleared before it is written.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/expected.h"

namespace tovra::platform {

// The whole of a regular file of at most `max_bytes`; anything else, or a larger file, is an
// error with the reason. A FIFO or device at the name is never waited on.
Expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Makes room for a regular file at `path`: whatever is there and is not a regular file (a
// folder with all it holds, a link, a FIFO) is removed; a regular file or nothing stays as is.
// The error is the system's text.
Expected<Done, std::string> clear_way_for_file(const std::filesystem::path& path);

}  // namespace tovra::platform
