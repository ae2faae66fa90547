#include "shell/headless/headless_app.h"

#include "platform/child_process.h"

namespace tovra::headless {

Expected<std::filesystem::path, std::string> HeadlessApp::application_directory() const {
    auto executable = platform::executable_path();
    if (!executable) return fail(std::move(executable).error());
    if (!executable->has_parent_path()) return fail(std::string("the executable path has no parent folder"));
    return executable->parent_path();
}

Expected<Done, std::string> HeadlessApp::emit_progress(const DownloadProgress& progress) {
    nlohmann::ordered_json line;
    line["event"] = "download-progress";
    line["payload"] = to_json(progress);
    writer_.write(line);
    return Done{};
}

}  // namespace tovra::headless
