#include "engine/download_extras.h"

#include <algorithm>

#include "core/text.h"
#include "engine/subtitle_tracks.h"
#include "platform/json_reader.h"

namespace tovra {
namespace {

bool fetched(const nlohmann::json& subtitles, const std::string& key) {
    if (!subtitles.is_object()) return false;
    const auto track = subtitles.find(key);
    if (track == subtitles.end() || !track->is_object()) return false;
    const auto path = track->find("filepath");
    return path != track->end() && path->is_string() && !path->get_ref<const std::string&>().empty();
}

}  // namespace

void note_missing_extras(DownloadResult& result, const DownloadRequest& request,
                         const std::optional<std::string>& cover_line,
                         const std::optional<std::string>& subtitles_line) {
    if (request.embed_metadata) {
        const std::string cover = cover_line ? std::string(text::trim_white_space(*cover_line)) : "";
        result.missing_cover = cover.empty() || cover == "NA";
    }
    if (request.audio_only) return;
    nlohmann::json subtitles;
    if (subtitles_line) {
        if (auto read = platform::read_json(*subtitles_line)) subtitles = std::move(*read);
    }
    for (const auto& track : request.subtitles) {
        if (!is_subtitle_key(track.lang) || fetched(subtitles, track.lang)) continue;
        if (std::find(result.missing_subtitles.begin(), result.missing_subtitles.end(), track.lang) ==
            result.missing_subtitles.end()) {
            result.missing_subtitles.push_back(track.lang);
        }
    }
}

std::string without_extras_warnings(std::string_view error_text) {
    // As both engines word them (YoutubeDL._write_thumbnails, _write_subtitles, EmbedSubtitle).
    constexpr std::string_view extras_warnings[] = {
        "WARNING: Unable to download video thumbnail", "WARNING: Unable to download video subtitles",
        "WARNING: Skipping embedding "};
    std::string kept;
    while (!error_text.empty()) {
        const auto end = error_text.find('\n');
        const std::string_view line = error_text.substr(0, end == std::string_view::npos ? error_text.size() : end + 1);
        error_text.remove_prefix(line.size());
        if (std::ranges::none_of(extras_warnings, [&](std::string_view warning) { return line.starts_with(warning); })) {
            kept += line;
        }
    }
    return kept;
}

bool is_cover_failure(std::string_view line, bool streams_started) {
    // The conversion to JPEG is the only step yt-dlp runs between fetching the cover and
    // fetching the streams, and a failed step there is reported as "Preprocessing: …"
    // (YoutubeDL.pre_process). With --ignore-errors the failure is reported bare, as FFmpeg's
    // own last line, and the download goes on: only before the streams is that line the cover's.
    if (line.starts_with("ERROR: Preprocessing: ")) return true;
    if (!streams_started && line == "ERROR: Conversion failed!") return true;
    // A converted cover that the MP4 muxer refuses (EmbedThumbnailPP, once the streams are merged).
    constexpr std::string_view embedding = "Unable to embed using ffprobe & ffmpeg;";
    if (!line.starts_with("ERROR: ")) return false;
    line.remove_prefix(std::string_view("ERROR: ").size());
    if (line.starts_with("Postprocessing: ")) line.remove_prefix(std::string_view("Postprocessing: ").size());
    return line.starts_with(embedding);
}

}  // namespace tovra
