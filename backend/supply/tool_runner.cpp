/*
 * Builds the command that starts yt-dlp and runs it under a time limit. engine_command picks the
 * program and its PATH and leaves the arguments to its caller; engine_version fills them in, runs
 * the command through run_to_completion and reports a failed run as engine_missing.
 * ffmpeg_location needs only the application folder.
 */
#include "supply/tool_runner.h"

#include <cstdlib>
#include <utility>

#include "core/text.h"
#include "platform/limited_run.h"
#include "supply/managed_engine.h"

namespace tovra {

namespace {

// PATH for an engine child: the application folder, then the inherited PATH.
std::string engine_search_path(const std::filesystem::path& application_directory) {
    const char* inherited = std::getenv("PATH");
    // Without a PATH the C library searches its default list; keep it reachable.
    std::string rest = inherited != nullptr ? inherited : "/usr/local/bin:/usr/bin:/bin";
    std::string path = application_directory.string();
    // An empty PATH adds nothing: a trailing colon would be an empty entry, which means the
    // current folder.
    if (!rest.empty()) path += ":" + rest;
    return path;
}

}  // namespace

Result<EngineCommand> engine_command(const AppHandle& app) {
    auto directory = app.application_directory();
    if (!directory) return fail(make_error(errors::engine_missing, std::move(directory.error())));
    // Executables carry no extension here; a missing file surfaces as the run's start failure.
    const std::filesystem::path bundled = *directory / "yt-dlp";
    EngineCommand command{bundled, {}, std::nullopt, {{"PATH", engine_search_path(*directory)}}};
    if (auto managed = usable_managed_executable()) {
        // The environment stays as built above, so a managed engine too searches the application
        // folder first for its tools.
        command.program = std::move(*managed);
        command.fallback_program = bundled;
    }
    return command;
}

Expected<EngineOutput, std::string> run_to_completion(const EngineCommand& command, std::chrono::seconds limit,
                                                      const CancelFlag* cancel, std::size_t max_output) {
    auto output = run_with_time_limit(command, limit, cancel, max_output);
    // Only the text survives; a caller that must know whether the child started calls
    // run_with_time_limit itself.
    if (!output) return fail(std::move(output.error().text));
    return std::move(*output);
}

Result<std::filesystem::path> ffmpeg_location(const AppHandle& app) {
    auto directory = app.application_directory();
    if (!directory) return fail(make_error(errors::ffmpeg_missing));
    return std::move(*directory);
}

Result<std::string> engine_version(const AppHandle& app, std::chrono::seconds limit, const CancelFlag* cancel) {
    auto command = engine_command(app);
    if (!command) return fail(std::move(command.error()));
    command->arguments = {"--ignore-config", "--version"};
    auto output = run_to_completion(*command, limit, cancel);
    if (!output) return fail(make_error(errors::engine_missing, std::move(output.error())));
    // exit_code is optional, and an empty one differs from 0, so a child that left no exit code
    // fails here too.
    if (output->exit_code != 0) {
        return fail(make_error(errors::engine_missing, text::decode_utf8_lossy(output->stderr_bytes)));
    }
    const std::string version = text::decode_utf8_lossy(output->stdout_bytes);
    return std::string(text::trim_white_space(version));
}

}  // namespace tovra
