/*
 * Serves the handlers when no window exists: each event becomes one JSON object with "event" and
 * "payload", written through the LineWriter that also carries the answers.
 */
#include "shell/headless/headless_app.h"

#include "platform/application_directory.h"
#include "shell/contract.h"

namespace tovra::headless {

Expected<std::filesystem::path, std::string> HeadlessApp::application_directory() const {
    return platform::application_directory();
}

Expected<Done, std::string> HeadlessApp::emit_progress(const DownloadProgress& progress) {
    nlohmann::ordered_json line;
    line["event"] = "download-progress";
    line["payload"] = to_json(progress);
    writer_.write(line);
    return Done{};
}

Expected<Done, std::string> HeadlessApp::emit_update_progress(const EngineUpdateProgress& progress) {
    nlohmann::ordered_json line;
    line["event"] = "engine-update-progress";
    line["payload"] = to_json(progress);
    writer_.write(line);
    return Done{};
}

// The queue arrives already as JSON, so it is the payload as it stands; the event's name has
// underscores, unlike the two progress events.
Expected<Done, std::string> HeadlessApp::emit_queue_changed(const nlohmann::ordered_json& queue) {
    nlohmann::ordered_json line;
    line["event"] = "queue_changed";
    line["payload"] = queue;
    writer_.write(line);
    return Done{};
}

}  // namespace tovra::headless
