#include "platform/application_directory.h"

#include "platform/child_process.h"

namespace tovra::platform {

Expected<std::filesystem::path, std::string> application_directory() {
    auto executable = executable_path();
    if (!executable) return fail(std::move(executable).error());
    if (!executable->has_parent_path()) return fail(std::string("the executable path has no parent folder"));
    return executable->parent_path();
}

}  // namespace tovra::platform
