/*
 * Lets command handlers reach the window through the AppHandle interface alone. It keeps no state
 * of its own: events go out over the bridge, folder questions to the picker, and a queue change to
 * the notification as well.
 */
#pragma once

// The application as command handlers see it when the window hosts the page.

#include "core/app_handle.h"
#include "platform/gtk/folder_picker.h"
#include "shell/window/bridge.h"
#include "shell/window/queue_notification.h"

namespace tovra::window {

class WindowApp final : public AppHandle {
public:
    WindowApp(Bridge& bridge, platform::gtk::FolderPicker& picker, QueueNotification& queue_notification)
        : bridge_(bridge), picker_(picker), queue_notification_(queue_notification) {}

    Expected<std::filesystem::path, std::string> application_directory() const override;
    Expected<Done, std::string> emit_progress(const DownloadProgress& progress) override;
    Expected<Done, std::string> emit_update_progress(const EngineUpdateProgress& progress) override;
    Expected<Done, std::string> emit_queue_changed(const nlohmann::ordered_json& queue) override;
    Expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        std::string_view title, const std::optional<std::filesystem::path>& starting_folder) override;

private:
    // Bound by reference and not owned, so all three must outlive this object.
    Bridge& bridge_;
    platform::gtk::FolderPicker& picker_;
    QueueNotification& queue_notification_;
};

}  // namespace tovra::window
