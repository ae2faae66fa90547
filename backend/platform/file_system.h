#pragma once

// File-system questions the download and opening commands ask, answered by the OS.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra::platform {

// Space an ordinary user may still fill on the volume that holds the folder.
Expected<std::uint64_t, std::string> available_bytes(const std::filesystem::path& folder);

// Absolute, with links and relative parts resolved; relative input counts from the current folder.
Expected<std::filesystem::path, std::string> resolve_final_path(std::string_view path);

// Whether the entry's own metadata can be read: a dangling link counts as existing, so a
// new file is never created through it.
bool entry_exists(const std::filesystem::path& path);

// Whether this process can create a file in the folder, found out by creating and removing an
// empty one under a fresh name: permission bits alone mislead (root passes them all, ACLs and
// read-only mounts overrule them). The error is the system's text.
Expected<Done, std::string> try_creating_file_in(const std::filesystem::path& folder);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tovra::platform
