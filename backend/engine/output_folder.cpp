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
    // A NUL would silently cut the path short and name another folder.
    if (output_dir.find('\0') != std::string_view::npos) return fail(make_error(errors::invalid_folder));
    // Resolved once here, so every path the job hands out is absolute ("." included) and the
    // final file can be compared with the folder it must lie in.
    const auto resolved = platform::resolve_final_path(output_dir);
    std::error_code ignored;
    if (!resolved || !std::filesystem::is_directory(*resolved, ignored)) {
        return fail(make_error(errors::invalid_folder));
    }
    const std::filesystem::path& folder = *resolved;
    // Else yt-dlp would find out only after the whole download, as a failure without a cause.
    if (!platform::try_creating_file_in(folder)) return fail(make_error(errors::invalid_folder));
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
