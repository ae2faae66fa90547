/*
 * Turns single lines of yt-dlp output into DownloadProgress records and keeps no state between
 * calls. The line parser picks a route by prefix: a progress marker leads to the field splitter, a
 * sound codec marker to the AAC test, and other lines are searched for post-processing tags. A
 * line that matches none of these gives no record. Merging and conversion share one closing record
 * that differs only in its message.
 */
#include "engine/progress.h"

#include <array>
#include <charconv>

#include "core/text.h"

namespace tovra {
namespace {

constexpr std::size_t progress_field_count = 7;

std::optional<double> parse_percent(std::string_view field) {
    std::string_view number = text::trim_white_space(field);
    while (!number.empty() && number.back() == '%') number.remove_suffix(1);
    if (number.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole field must be a number: "45.3%" gives 45.3, while "NA" gives nothing, as does
    // "45.3 %", which keeps a space once the sign is gone.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<DownloadProgress> parse_marker_line(std::string_view rest) {
    std::array<std::string_view, progress_field_count> fields;
    std::size_t count = 0;
    while (count < progress_field_count) {
        const auto bar = rest.find('|');
        fields[count++] = rest.substr(0, bar);
        // The last field has no bar after it, so it is stored and counted before the loop ends:
        // six bars make seven fields, and text past a seventh bar is dropped.
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    if (count < progress_field_count) return std::nullopt;

    DownloadProgress progress;
    // Only "none" in field 5 means sound; any other value, "NA" included, is reported as video.
    progress.stage = text::trim_white_space(fields[5]) == "none" ? "downloading_audio" : "downloading_video";
    progress.percent = parse_percent(fields[0]);
    progress.downloaded = clean_progress_field(fields[1]);
    progress.total = clean_progress_field(fields[2]);
    progress.speed = clean_progress_field(fields[3]);
    progress.eta = clean_progress_field(fields[4]);
    return progress;
}

DownloadProgress final_file_progress(std::string message) {
    DownloadProgress progress;
    progress.stage = "merging";
    progress.percent = 100.0;
    progress.message = std::move(message);
    return progress;
}

// yt-dlp names AAC "mp4a.40.2" in YouTube's streams and "aac" where it probes the file.
bool is_aac(std::string_view codec) {
    codec = text::trim_white_space(codec);
    return codec.starts_with("mp4a") || codec.starts_with("aac");
}

}  // namespace

DownloadProgress fetching_progress() {
    DownloadProgress progress;
    progress.stage = "fetching";
    progress.percent = 0.0;
    progress.message = "جلب مسارات الفيديو والصوت";
    return progress;
}

std::optional<DownloadProgress> parse_progress_line(std::string_view line) {
    if (line.starts_with(progress_marker)) return parse_marker_line(line.substr(progress_marker.size()));
    if (line.starts_with(sound_codec_marker)) {
        if (is_aac(line.substr(sound_codec_marker.size()))) return std::nullopt;
        return final_file_progress("تجهيز ملف M4A النهائي");
    }
    for (std::string_view step : {"[Merger]", "[VideoConvertor]", "[VideoRemuxer]"}) {
        if (line.find(step) != std::string_view::npos) return final_file_progress("تجهيز ملف MP4 النهائي");
    }
    return std::nullopt;
}

bool is_stream_progress_line(std::string_view line) {
    // The last two fields are tested as a pair, so a sound stream ending in "|none|mp4a.40.2"
    // still counts.
    return line.starts_with(progress_marker) && !text::trim_white_space(line).ends_with("|NA|NA");
}

std::optional<std::string> clean_progress_field(std::string_view field) {
    const std::string_view trimmed = text::trim_white_space(field);
    if (trimmed.empty() || trimmed == "NA" || trimmed == "N/A" || trimmed == "Unknown") return std::nullopt;
    return std::string(trimmed);
}

}  // namespace tovra
