#include "engine/download_job.h"

#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "engine/download_arguments.h"
#include "engine/failure_classification.h"
#include "engine/file_naming.h"
#include "engine/output_folder.h"
#include "engine/partial_files.h"
#include "engine/progress.h"
#include "engine/tool_runner.h"
#include "engine/video_url.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tovra {
namespace {

struct Target {
    std::filesystem::path output_dir;
    std::filesystem::path path;
    std::string file_stem;
};

// What the child told us while it ran.
struct RunOutcome {
    std::string error_text;
    std::optional<std::filesystem::path> reported_path;
    std::optional<std::int32_t> exit_code;
    bool terminated = false;
};

bool is_supported_quality(std::uint16_t quality) { return quality == 360 || quality == 480 || quality == 720; }

template <class LineHandler>
void for_each_line(std::string_view text, LineHandler&& handle) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        handle(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

void emit_if_progress(AppHandle& app, std::string_view line) {
    // Only the opening event must arrive; a lost update is superseded by the next one.
    if (auto progress = parse_progress_line(line)) (void)app.emit_progress(*progress);
}

RunOutcome follow_child(AppHandle& app, platform::ChildProcess& child) {
    RunOutcome outcome;
    while (auto event = child.next_event()) {
        if (auto* out = std::get_if<platform::StdoutPiece>(&*event)) {
            for_each_line(text::decode_utf8_lossy(out->bytes), [&](std::string_view line) {
                if (line.starts_with(final_file_marker)) {
                    outcome.reported_path = std::string(text::trim_white_space(line.substr(final_file_marker.size())));
                } else {
                    emit_if_progress(app, line);
                }
            });
        } else if (auto* err = std::get_if<platform::StderrPiece>(&*event)) {
            const std::string text = text::decode_utf8_lossy(err->bytes);
            outcome.error_text += text;
            outcome.error_text += '\n';
            for_each_line(text, [&](std::string_view line) { emit_if_progress(app, line); });
        } else if (auto* facility = std::get_if<platform::FacilityError>(&*event)) {
            outcome.error_text += facility->text;
            return outcome;
        } else {
            outcome.exit_code = std::get<platform::Terminated>(*event).exit_code;
            outcome.terminated = true;
            return outcome;
        }
    }
    return outcome;
}

// A download that produced no file leaves nothing behind: its temporary files, the streams
// it could not merge, and, when yt-dlp itself failed, a half-written file under the final
// name (yt-dlp writes straight to it while converting). The name was free when the job began.
void remove_leftovers(const Target& target, const RunOutcome& outcome) {
    remove_partial_files(target.output_dir, target.file_stem);
    remove_stream_files(target.output_dir, target.file_stem);
    if (outcome.exit_code != 0) {
        std::error_code ignored;
        std::filesystem::remove(target.path, ignored);
    }
}

Result<DownloadResult> finish(RuntimeState& state, const Target& target, const RunOutcome& outcome) {
    state.release();
    if (state.consume_cancel_request()) {
        remove_leftovers(target, outcome);
        return fail(make_error(errors::cancelled));
    }
    if (outcome.exit_code != 0) {
        remove_leftovers(target, outcome);
        return fail(classify_engine_failure(outcome.error_text));
    }
    std::filesystem::path candidate = target.path;
    if (outcome.reported_path && platform::entry_exists(*outcome.reported_path)) candidate = *outcome.reported_path;
    if (!platform::entry_exists(candidate)) {
        remove_leftovers(target, outcome);
        return fail(make_error(errors::merge_failed, outcome.error_text));
    }
    return DownloadResult{platform::path_text(candidate)};
}

}  // namespace

Result<DownloadResult> download_video(AppHandle& app, RuntimeState& state, const DownloadRequest& request) {
    auto link = validate_video_url(request.url);
    if (!link) return fail(std::move(link).error());
    if (!is_supported_quality(request.quality)) return fail(make_error(errors::invalid_quality));
    if (auto allowed = state.check_download_allowed(); !allowed) return fail(std::move(allowed).error());
    auto folder = check_output_folder(request.output_dir, request.estimated_bytes);
    if (!folder) return fail(std::move(folder).error());

    Target target;
    target.output_dir = std::move(folder).value();
    target.path = unique_output_path(target.output_dir, download_base_name(request.title, request.video_id));
    target.file_stem = file_stem_of(target.path);
    auto ffmpeg_folder = ffmpeg_location(app);
    if (!ffmpeg_folder) return fail(std::move(ffmpeg_folder).error());
    const auto arguments = download_arguments(*ffmpeg_folder, request.quality,
                                              output_template(target.output_dir, target.file_stem), *link);

    state.reset_cancel_request();
    if (auto sent = app.emit_progress(fetching_progress()); !sent) {
        return fail(make_error(errors::event_failed, std::move(sent).error()));
    }
    auto command = engine_command(app);
    if (!command) return fail(std::move(command).error());
    command->arguments = arguments;
    auto child = start_streaming(*command);
    if (!child) return fail(make_error(errors::engine_missing, std::move(child).error()));
    const std::uint32_t pid = (*child)->pid();
    state.claim(ActiveDownload{target.output_dir, target.file_stem, pid});

    const RunOutcome outcome = follow_child(app, **child);
    // Without a termination the child may still run; nothing tracks it any more, so stop it.
    if (!outcome.terminated) (void)platform::kill_process_group(pid);
    return finish(state, target, outcome);
}

}  // namespace tovra
