#pragma once

// Locating and running yt-dlp (the engine) and telling it where FFmpeg lies.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "shell/app_error.h"
#include "shell/app_handle.h"

namespace tovra {

struct EngineCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

struct EngineOutput {
    std::string stdout_bytes;  // each received piece followed by a line feed
    std::string stderr_bytes;
    std::optional<std::int32_t> exit_code;
};

// The engine beside the executable, with no arguments yet; its existence is not tested.
Result<EngineCommand> engine_command(const AppHandle& app);

// Runs the command until it exits and both pipes close; the error is the start failure's text.
Expected<EngineOutput, std::string> run_to_completion(const EngineCommand& command);

Expected<std::unique_ptr<platform::ChildProcess>, std::string> start_streaming(const EngineCommand& command);

// The folder handed to yt-dlp after --ffmpeg-location.
Result<std::filesystem::path> ffmpeg_location(const AppHandle& app);

// yt-dlp --version, trimmed of Unicode white space.
Result<std::string> engine_version(const AppHandle& app);

}  // namespace tovra
