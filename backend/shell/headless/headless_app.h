#pragma once

#include "core/app_handle.h"
#include "shell/headless/line_writer.h"

namespace tovra::headless {

// The application seen by handlers when no window exists: tools beside the executable,
// progress events written as output lines.
class HeadlessApp final : public AppHandle {
public:
    explicit HeadlessApp(LineWriter& writer) : writer_(writer) {}

    Expected<std::filesystem::path, std::string> application_directory() const override;
    Expected<Done, std::string> emit_progress(const DownloadProgress& progress) override;
    Expected<Done, std::string> emit_update_progress(const EngineUpdateProgress& progress) override;
    Expected<Done, std::string> emit_queue_changed(const nlohmann::ordered_json& queue) override;
    // There is no dialog without a window: the picker answers as if closed without a choice.
    Expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        std::string_view, const std::optional<std::filesystem::path>&) override {
        return std::optional<std::filesystem::path>();
    }

private:
    LineWriter& writer_;
};

}  // namespace tovra::headless
