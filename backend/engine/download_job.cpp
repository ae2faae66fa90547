#include "engine/download_job.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <variant>

#include "core/text.h"
#include "engine/download_arguments.h"
#include "engine/download_extras.h"
#include "engine/failure_classification.h"
#include "engine/file_naming.h"
#include "engine/output_folder.h"
#include "engine/partial_files.h"
#include "engine/progress.h"
#include "engine/sign_in_browser.h"
#include "engine/stream_choice.h"
#include "supply/tool_runner.h"
#include "engine/unfinished_downloads.h"
#include "engine/video_url.h"
#include "platform/file_system.h"

namespace tovra {
namespace {

struct Target {
    std::filesystem::path output_dir;
    std::filesystem::path path;
    std::string file_stem;
    // The stem's "<stem>.<ext>" names there before the run (stem_files()).
    std::set<std::string> stem_files_before;
    bool sound_alone = false;
};

// What the child told us while it ran.
struct RunOutcome {
    std::string error_text;
    std::optional<std::filesystem::path> reported_path;
    // The lines after the file (download_arguments.h), as printed; none when not printed.
    std::optional<std::string> cover_line;
    std::optional<std::string> subtitles_line;
    std::optional<std::int32_t> exit_code;
    bool terminated = false;
    bool streams_started = false;
    // yt-dlp could not convert or embed the cover it fetched; the child was stopped at once.
    bool cover_failed = false;
};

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

void emit_if_progress(AppHandle& app, std::string_view line, RunOutcome& outcome) {
    // Only the opening event must arrive; a lost update is superseded by the next one.
    if (is_stream_progress_line(line)) outcome.streams_started = true;
    if (auto progress = parse_progress_line(line)) (void)app.emit_progress(*progress);
}

RunOutcome follow_child(AppHandle& app, platform::ChildProcess& child, bool cover_asked) {
    RunOutcome outcome;
    while (auto event = child.next_event()) {
        if (auto* out = std::get_if<platform::StdoutPiece>(&*event)) {
            for_each_line(text::decode_utf8_lossy(out->bytes), [&](std::string_view line) {
                if (line.starts_with(final_file_marker)) {
                    outcome.reported_path = std::string(text::trim_white_space(line.substr(final_file_marker.size())));
                } else if (line.starts_with(cover_marker)) {
                    outcome.cover_line = std::string(line.substr(cover_marker.size()));
                } else if (line.starts_with(subtitles_marker)) {
                    outcome.subtitles_line = std::string(line.substr(subtitles_marker.size()));
                } else {
                    emit_if_progress(app, line, outcome);
                }
            });
        } else if (auto* err = std::get_if<platform::StderrPiece>(&*event)) {
            const std::string text = text::decode_utf8_lossy(err->bytes);
            outcome.error_text += text;
            outcome.error_text += '\n';
            for_each_line(text, [&](std::string_view line) {
                emit_if_progress(app, line, outcome);
                // Whatever yt-dlp would do next is wasted: the download is run again without the cover.
                if (cover_asked && !outcome.cover_failed && is_cover_failure(line, outcome.streams_started)) {
                    outcome.cover_failed = true;
                    (void)platform::kill_process_group(child.pid());
                }
            });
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

// The finished file, when it lies in the chosen folder: the path yt-dlp reported if it names a
// file there, else the target. A reported path elsewhere, even through a link, is not ours to hand out.
std::optional<std::filesystem::path> finished_file(const Target& target, const RunOutcome& outcome) {
    if (outcome.reported_path) {
        const auto resolved = platform::resolve_final_path(outcome.reported_path->native());
        std::error_code ignored;
        if (resolved && resolved->parent_path() == target.output_dir &&
            std::filesystem::is_regular_file(*resolved, ignored)) {
            return *resolved;
        }
    }
    if (platform::entry_exists(target.path)) return target.path;
    return std::nullopt;
}

// A download that produced no file leaves nothing behind: its temporary files, the streams
// it could not merge, and, when yt-dlp itself failed, a half-written file under the final
// name (yt-dlp writes straight to it while converting). The name was free and claimed when the
// job began, and no temporary file of its stem lay in the folder, so all of these are its own.
Expected<Done, std::string> remove_leftovers(const Target& target, const RunOutcome& outcome) {
    auto removed = remove_partial_files(target.output_dir, target.file_stem);
    std::error_code ignored;
    if (outcome.exit_code != 0) std::filesystem::remove(target.path, ignored);
    for (const auto& name : stem_files(target.output_dir, target.file_stem)) {
        if (!target.stem_files_before.contains(name)) std::filesystem::remove(target.output_dir / name, ignored);
    }
    return removed;
}

// The error stays what it is; only its details tell that files may have been left behind.
void note_unlisted_folder(AppError& error, const std::string& reason) {
    const std::string note = "Temporary files may remain: the folder could not be listed (" + reason + ").";
    if (!error.details || error.details->empty()) {
        error.details = note;
    } else {
        if (!error.details->ends_with('\n')) *error.details += '\n';
        *error.details += note;
    }
}

Result<DownloadResult> finish(bool cancelled, const Target& target, const RunOutcome& outcome,
                              const DownloadRequest& request) {
    // yt-dlp finished its work before a cancel could stop it: the file is there, so it is the answer.
    if (outcome.exit_code == 0) {
        if (auto file = finished_file(target, outcome)) {
            DownloadResult result;
            result.file_path = platform::path_text(*file);
            note_missing_extras(result, request, outcome.cover_line, outcome.subtitles_line);
            return result;
        }
    }
    AppError error = cancelled                ? make_error(errors::cancelled)
                     : outcome.exit_code != 0 ? classify_engine_failure(without_extras_warnings(outcome.error_text))
                     : make_error(target.sound_alone ? errors::merge_failed_sound : errors::merge_failed,
                                  outcome.error_text);
    if (auto removed = remove_leftovers(target, outcome); !removed) note_unlisted_folder(error, removed.error());
    return fail(std::move(error));
}

// The first free name whose stem nobody else holds, with our record holding it from now on
// (none when the record cannot be written). Instances take turns at this step.
std::optional<std::filesystem::path> claim_free_name(const std::filesystem::path& records,
                                                     const std::filesystem::path& output_dir, std::string_view base,
                                                     std::string_view extension,
                                                     std::optional<platform::OwnedFile>& record) {
    const auto turn = hold_naming_turn(records);
    return unique_output_path(output_dir, base, extension, [&](const std::filesystem::path& candidate) {
        const std::string stem = file_stem_of(candidate);
        auto claim = record_unfinished_download(records, output_dir, stem,
                                                DownloadNames{candidate.filename().native(), stem_files(output_dir, stem)});
        if (stem_held_elsewhere(records, output_dir, stem, claim ? &*claim : nullptr)) return false;
        if (claim) record.emplace(std::move(*claim));
        return true;
    });
}

// Everything after the reservation; the slot is freed when the reservation goes, whatever the end.
Result<DownloadResult> run_download(AppHandle& app, RuntimeState::DownloadReservation& reservation,
                                    const DownloadRequest& request, const std::string& link,
                                    const std::vector<std::string>& sign_in) {
    auto folder = check_output_folder(request.output_dir, request.estimated_bytes);
    if (!folder) return fail(std::move(folder).error());

    Target target;
    target.output_dir = std::move(folder).value();
    target.sound_alone = request.audio_only;
    // From the child's start on, a crash would leave its temporary files: the record says whose
    // they are. Written before the name is settled, it also claims the stem from every other
    // instance, which may download into the same folder at the same time.
    std::optional<platform::OwnedFile> record;
    const auto records = unfinished_downloads_folder();
    const std::string prefix =
        request.file_number ? list_number_prefix(*request.file_number, request.file_count) : std::string();
    const std::string base_name = download_base_name(request.title, request.video_id, prefix);
    const std::string extension = request.audio_only ? ".m4a" : ".mp4";
    auto path = claim_free_name(records, target.output_dir, base_name, extension, record);
    // Every name is somebody's: the download must not make one of them its own. The first of
    // them is named, so that the page can open the folder that holds it.
    if (!path) return fail(make_error(errors::file_exists, (target.output_dir / (base_name + extension)).string()));
    target.path = std::move(*path);
    target.file_stem = file_stem_of(target.path);
    if (!record) {
        if (auto claim = record_unfinished_download(
                records, target.output_dir, target.file_stem,
                DownloadNames{target.path.filename().native(), stem_files(target.output_dir, target.file_stem)})) {
            record.emplace(std::move(*claim));
        }
    }
    target.stem_files_before = stem_files(target.output_dir, target.file_stem);
    auto ffmpeg_folder = ffmpeg_location(app);
    if (!ffmpeg_folder) return fail(std::move(ffmpeg_folder).error());
    const auto extras = extras_arguments(request.embed_metadata, request.subtitles, request.audio_only);
    const auto arguments_with = [&](const std::vector<std::string>& chosen_extras) {
        return download_arguments(*ffmpeg_folder, request.quality, request.audio_only,
                                  output_template(target.output_dir, target.file_stem), link, sign_in,
                                  request.format_ids, chosen_extras);
    };

    if (auto sent = app.emit_progress(fetching_progress()); !sent) {
        return fail(make_error(errors::event_failed, std::move(sent).error()));
    }
    // The page's Cancel button is on screen from the first event on.
    if (reservation.cancel_requested()) return fail(make_error(errors::cancelled));
    auto command = engine_command(app);
    if (!command) return fail(std::move(command).error());
    const auto run = [&](const std::vector<std::string>& chosen_extras) -> Result<RunOutcome> {
        command->arguments = arguments_with(chosen_extras);
        auto child = start_streaming(*command);
        if (!child) return fail(make_error(errors::engine_missing, std::move(child).error()));
        const std::uint32_t pid = (*child)->pid();
        // A cancel that came while the child was starting found nothing to stop: stop it now.
        if (!reservation.record_child(ActiveDownload{target.output_dir, target.file_stem, pid})) {
            (void)platform::kill_process_group(pid);
        }
        const bool cover_asked = std::ranges::find(chosen_extras, "--embed-thumbnail") != chosen_extras.end();
        RunOutcome outcome = follow_child(app, **child, cover_asked);
        // Without a termination the child may still run; nothing tracks it any more, so stop it.
        if (!outcome.terminated) (void)platform::kill_process_group(pid);
        return outcome;
    };

    auto outcome = run(extras);
    if (!outcome) return fail(std::move(outcome).error());
    // The cover, not the video, is at fault: what the run left goes, and the video is fetched
    // once more without it. The conversion comes before the streams, so mostly nothing of them
    // was fetched yet.
    if (outcome->cover_failed && !reservation.cancel_requested()) {
        (void)remove_leftovers(target, *outcome);
        outcome = run(without_cover(extras));
        if (!outcome) return fail(std::move(outcome).error());
    }
    return finish(reservation.release(), target, *outcome, request);
}

}  // namespace

Result<CheckedRequest> check_download_request(const DownloadRequest& request) {
    auto link = validate_video_url(request.url);
    if (!link) return fail(std::move(link).error());
    if (!request.audio_only && !is_download_quality(request.quality)) return fail(make_error(errors::invalid_quality));
    // Each id becomes part of yt-dlp's format expression; the contract checks them already.
    if (!std::ranges::all_of(request.format_ids, is_format_id) || request.format_ids.size() > 2) {
        return fail(make_error(errors::invalid_quality));
    }
    auto sign_in = sign_in_arguments(request.sign_in_browser);
    if (!sign_in) return fail(std::move(sign_in).error());
    return CheckedRequest{std::move(link).value(), std::move(sign_in).value()};
}

Result<StartedDownload> start_download(RuntimeState& state, const DownloadRequest& request) {
    auto checked = check_download_request(request);
    if (!checked) return fail(std::move(checked).error());
    auto reservation = state.reserve_download();
    if (!reservation) return fail(std::move(reservation).error());
    return StartedDownload{std::move(reservation).value(), request, std::move(checked->link),
                           std::move(checked->sign_in)};
}

Result<DownloadResult> finish_download(AppHandle& app, StartedDownload& download) {
    auto result = run_download(app, download.reservation, download.request, download.link, download.sign_in);
    // Free before the answer goes out: whoever hears it may start the next download at once.
    (void)download.reservation.release();
    return result;
}

Result<DownloadResult> download_video(AppHandle& app, RuntimeState& state, const DownloadRequest& request) {
    auto started = start_download(state, request);
    if (!started) return fail(std::move(started).error());
    return finish_download(app, *started);
}

}  // namespace tovra
