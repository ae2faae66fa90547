#include "shell/window/window_app.h"

#include "platform/child_process.h"

namespace tovra::window {

Expected<std::filesystem::path, std::string> WindowApp::application_directory() const {
    auto executable = platform::executable_path();
    if (!executable) return fail(std::move(executable).error());
    if (!executable->has_parent_path()) return fail(std::string("the executable path has no parent folder"));
    return executable->parent_path();
}

Expected<Done, std::string> WindowApp::emit_progress(const DownloadProgress& progress) {
    return bridge_.emit("download-progress", to_json(progress));
}

Expected<std::optional<std::filesystem::path>, std::string> WindowApp::pick_folder(
    std::string_view title, const std::optional<std::filesystem::path>& starting_folder) {
    return picker_.pick(std::string(title), starting_folder);
}

}  // namespace tovra::window
