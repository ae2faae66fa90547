/*
 * Each call goes straight on to the bridge, the folder picker or the platform layer, and their
 * result or error comes back unchanged; progress is turned into JSON on the way.
 */
#include "shell/window/window_app.h"

#include "platform/application_directory.h"
#include "shell/contract.h"

namespace tovra::window {

Expected<std::filesystem::path, std::string> WindowApp::application_directory() const {
    return platform::application_directory();
}

Expected<Done, std::string> WindowApp::emit_progress(const DownloadProgress& progress) {
    return bridge_.emit("download-progress", to_json(progress));
}

Expected<Done, std::string> WindowApp::emit_update_progress(const EngineUpdateProgress& progress) {
    return bridge_.emit("engine-update-progress", to_json(progress));
}

// The notification is told first, so it hears of the new queue even when the bridge then fails;
// only the bridge's result is returned.
Expected<Done, std::string> WindowApp::emit_queue_changed(const nlohmann::ordered_json& queue) {
    queue_notification_.queue_changed(queue);
    return bridge_.emit("queue_changed", queue);
}

Expected<std::optional<std::filesystem::path>, std::string> WindowApp::pick_folder(
    std::string_view title, const std::optional<std::filesystem::path>& starting_folder) {
    return picker_.pick(std::string(title), starting_folder);
}

}  // namespace tovra::window
