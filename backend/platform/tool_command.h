#pragma once

// A program to run with what stands in for it when it cannot start, and what it printed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "platform/child_process.h"

namespace tovra {

struct EngineCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // Started instead when `program` cannot be started at all: the bundled engine behind a
    // managed one.
    std::optional<std::filesystem::path> fallback_program = std::nullopt;
    // Variables set for the child on top of the inherited environment. Engine commands put
    // the application folder first on PATH, where yt-dlp looks for the `deno` shipped there.
    platform::Environment environment = {};
};

struct EngineOutput {
    std::string stdout_bytes;  // each received piece followed by a line feed
    std::string stderr_bytes;
    std::optional<std::int32_t> exit_code;
};

Expected<std::unique_ptr<platform::ChildProcess>, std::string> start_streaming(const EngineCommand& command);

}  // namespace tovra
