#pragma once

// The folder a list's files go to: one named after the list by the file-name rules, directly
// inside the folder the user chose.

#include <filesystem>
#include <string_view>

#include "core/app_error.h"

namespace tovra {

// The list's folder inside `parent`. A title can name no other place: the file-name rules turn
// its slashes into spaces and strip its leading dots, so ".." or "a/../../b" stays one name
// inside `parent`. With `create`, the folder is made when missing; an entry of that name that
// is no folder of its own (a file, or a link, even to a folder) is refused as invalid_folder
// rather than followed out of `parent`.
Result<std::filesystem::path> list_folder(std::string_view parent, std::string_view list_title, bool create);

}  // namespace tovra
