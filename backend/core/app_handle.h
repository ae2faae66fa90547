#pragma once

// What a command handler reaches through the application: where the tools lie and how
// progress reaches the page. The window, the headless host and tests each provide one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/records.h"

namespace tovra {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The folder of the running executable; yt-dlp, ffmpeg and ffprobe lie there.
    // The error is the operating system's description.
    virtual Expected<std::filesystem::path, std::string> application_directory() const = 0;

    // Sends one download-progress event to every listener; the error is the shell's text.
    virtual Expected<Done, std::string> emit_progress(const DownloadProgress& progress) = 0;

    // Sends one engine-update-progress event to every listener; the error is the shell's text.
    virtual Expected<Done, std::string> emit_update_progress(const EngineUpdateProgress& progress) = 0;

    // Sends the download queue's new state (its page form) to every listener. Nobody listens
    // by default: a host without a page has nobody to tell.
    virtual Expected<Done, std::string> emit_queue_changed(const nlohmann::ordered_json& /*queue*/) { return Done{}; }

    // Shows the folder picker and waits for it to close. Nothing when it was closed without a
    // choice; the error is the dialog's description when the choice has no local path.
    virtual Expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        std::string_view title, const std::optional<std::filesystem::path>& starting_folder) = 0;
};

}  // namespace tovra
