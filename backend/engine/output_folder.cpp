#include "engine/output_folder.h"

#include <limits>
#include <system_error>

#include "platform/file_system.h"

namespace tovra {

namespace {
constexpr std::uint64_t base_demand = 209715200;
}  // namespace

std::uint64_t required_bytes(std::optional<std::uint64_t> estimated_bytes) {
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    if (!estimated_bytes) return base_demand;
    const std::uint64_t tripled = *estimated_bytes > largest / 3 ? largest : *estimated_bytes * 3;
    return tripled / 2 + base_demand;
}

Result<std::filesystem::path> check_output_folder(std::string_view output_dir,
                                                  std::optional<std::uint64_t> estimated_bytes) {
    const std::filesystem::path folder(output_dir);
    std::error_code ignored;
    // A NUL would silently cut the path short and name another folder.
    if (output_dir.find('\0') != std::string_view::npos || !std::filesystem::is_directory(folder, ignored)) {
        return fail(make_error(errors::invalid_folder));
    }
    const auto available = platform::available_bytes(folder);
    if (!available) return fail(make_error(errors::disk_check_failed, available.error()));
    const std::uint64_t required = required_bytes(estimated_bytes);
    if (*available < required) {
        return fail(make_error(errors::no_space, "المتاح: " + std::to_string(*available) +
                                                     " بايت، المطلوب تقديريًا: " + std::to_string(required) +
                                                     " بايت"));
    }
    return folder;
}

}  // namespace tovra
