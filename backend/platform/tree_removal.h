#pragma once

// Removing a tree the app made (a half-unpacked engine, a scratch folder, a download's
// leftovers) whatever it holds and however deep it goes. A walk that keeps a descriptor open
// per level runs out of them past the open-file limit, and a walk by path fails once the path
// is longer than the system takes; this one does neither.

#include <filesystem>
#include <string>

#include "core/expected.h"

namespace tovra::platform {

// Removes the entry `name` of the folder open as `parent`: a file, link, FIFO or socket by
// itself, a folder with everything below it. A link is never followed, at any level. At most
// three descriptors are open at once, whatever the depth. Nothing at the name is success. The
// error says what could not be removed and why.
Expected<Done, std::string> remove_tree_at(int parent, const std::string& name);

// The same for the last component of `path`, inside the folder that holds it.
Expected<Done, std::string> remove_tree(const std::filesystem::path& path);

}  // namespace tovra::platform
