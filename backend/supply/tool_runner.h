#pragma once

// Locating and running yt-dlp (the engine) and telling it where FFmpeg lies.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/cancel_flag.h"
#include "platform/tool_command.h"

namespace tovra {

// The managed engine from the user's data folder when one is installed and usable (see
// managed_engine.h), with the engine beside the executable as its fallback; otherwise the
// engine beside the executable, whose existence is not tested. No arguments yet.
Result<EngineCommand> engine_command(const AppHandle& app);

// No run of a tool goes on without end: a child that hangs (a stuck network, a stopped
// process) would otherwise hold its caller, and with it the busy slot or the update, for ever.
// A --version answers within moments; a first start of a single-file engine unpacks it first,
// a few seconds on a slow disk.
inline constexpr std::chrono::seconds version_query_limit{20};
// A metadata query reaches YouTube, with yt-dlp's own socket timeouts and retries.
inline constexpr std::chrono::seconds metadata_query_limit{180};
// What a query's answer may hold: a video's description is some hundreds of KiB, a flat
// listing of 5,000 entries some MiB; an engine printing without end is stopped here.
inline constexpr std::size_t query_output_limit = 64u << 20;

// Runs the command until it exits and both pipes close. Its whole process group is stopped
// when it runs longer than `limit`, once `cancel` is set or once it printed more than
// `max_output` bytes (0: no bound); the error is then why ("it did not end within 20 s",
// "cancelled"), or else the start failure's text.
Expected<EngineOutput, std::string> run_to_completion(const EngineCommand& command, std::chrono::seconds limit,
                                                      const CancelFlag* cancel = nullptr, std::size_t max_output = 0);

// The folder handed to yt-dlp after --ffmpeg-location.
Result<std::filesystem::path> ffmpeg_location(const AppHandle& app);

// yt-dlp --version, trimmed of Unicode white space; a run stopped by `limit` or `cancel` fails
// as engine_missing like any other that gives no version.
Result<std::string> engine_version(const AppHandle& app, std::chrono::seconds limit = version_query_limit,
                                   const CancelFlag* cancel = nullptr);

}  // namespace tovra
