/*
 * Finds the running executable through the /proc/self/exe link and derives its folder from that,
 * handing failures back as text.
 */
#include "platform/application_directory.h"

#include "platform/os_error.h"

namespace tovra::platform {

Expected<std::filesystem::path, std::string> executable_path() {
    std::error_code error;
    // The error_code overload reports a failure, such as /proc not being mounted, without
    // throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(os_error_text(error.value()));
    return path;
}

Expected<std::filesystem::path, std::string> application_directory() {
    auto executable = executable_path();
    if (!executable) return fail(std::move(executable).error());
    if (!executable->has_parent_path()) return fail(std::string("the executable path has no parent folder"));
    return executable->parent_path();
}

}  // namespace tovra::platform
