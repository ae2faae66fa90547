#pragma once

// Whether the chosen folder can take a download of the estimated size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_error.h"

namespace tovra {

// 200 MiB of headroom, plus one and a half times the estimate while the streams and the merged
// file exist side by side; saturates instead of wrapping.
std::uint64_t required_bytes(std::optional<std::uint64_t> estimated_bytes);

// The folder as an absolute path with links resolved, once it exists, is a folder this process
// can create files in, and has room enough.
Result<std::filesystem::path> check_output_folder(std::string_view output_dir,
                                                  std::optional<std::uint64_t> estimated_bytes);

}  // namespace tovra
