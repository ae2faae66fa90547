#include "engine/download_arguments.h"

#include <algorithm>

#include "engine/subtitle_tracks.h"
#include "platform/file_system.h"

namespace tovra {

bool is_format_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

std::vector<std::string> format_arguments(std::uint16_t quality, bool audio_only,
                                          const std::vector<std::string>& format_ids) {
    // The streams the preview chose come first, by id; the listing may have changed since, and
    // an id that is gone makes yt-dlp try the next alternative. That fallback is a sort, not a
    // filter: "res" is the picture's short side, so a vertical video's 720 is 720x1280, and a
    // video smaller than asked still downloads. "vcodec:h264" and "acodec:aac" put those codecs
    // first within the size; today's yt-dlp would otherwise take AV1.
    std::string chosen;
    for (const auto& id : format_ids) chosen += (chosen.empty() ? "" : "+") + id;
    if (!chosen.empty()) chosen += '/';
    if (audio_only) return {"--format", chosen + "ba/b", "--format-sort", "acodec:aac"};
    return {"--format", chosen + "bv+ba/b", "--format-sort",
            "res:" + std::to_string(quality) + ",vcodec:h264,acodec:aac"};
}

std::string output_template(const std::filesystem::path& output_dir, std::string_view file_stem) {
    // yt-dlp expands "%(field)s" anywhere in the template; a title such as "%(uploader)s"
    // must name the file literally, so every "%" of ours is doubled.
    std::string escaped;
    for (char c : platform::path_text(output_dir / std::string(file_stem))) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped + ".%(ext)s";
}

std::vector<std::string> extras_arguments(bool embed_metadata, const std::vector<SubtitleTrack>& subtitles,
                                          bool audio_only) {
    std::vector<std::string> arguments;
    if (embed_metadata) {
        // MP4 takes a JPEG or PNG cover, and YouTube serves WebP. yt-dlp goes on without a
        // thumbnail it cannot fetch; the printed path says whether it had one.
        arguments = {"--embed-metadata", "--embed-chapters", "--embed-thumbnail", "--convert-thumbnails", "jpg",
                     "--print", "after_move:" + std::string(cover_marker) + "%(thumbnails.-1.filepath)s"};
    }
    std::string own;
    std::string automatic;
    for (const auto& track : subtitles) {
        if (!is_subtitle_key(track.lang)) continue;
        std::string& list = track.automatic ? automatic : own;
        if (!list.empty()) list += ',';
        list += track.lang;
    }
    if (audio_only || (own.empty() && automatic.empty())) return arguments;
    // yt-dlp gives up the whole video when one subtitle fails (YouTube often answers 429 to
    // them) unless errors are ignored, and then says so only in a warning; a real failure of
    // the video still ends with exit code 1. "--write-subs" would keep the fetched files beside
    // the video; "no-keep-subs" has them removed once embedded.
    arguments.insert(arguments.end(), {"--ignore-errors", "--compat-options", "no-keep-subs"});
    if (!own.empty()) arguments.push_back("--write-subs");
    if (!automatic.empty()) arguments.push_back("--write-auto-subs");
    // The languages are keys checked above, so the list is plain keys and no expression of ours.
    arguments.insert(arguments.end(),
                     {"--sub-langs", own + (own.empty() || automatic.empty() ? "" : ",") + automatic, "--sub-format",
                      "vtt/srt/best", "--embed-subs", "--print",
                      "after_move:" + std::string(subtitles_marker) + "%(requested_subtitles)j"});
    return arguments;
}

std::vector<std::string> without_cover(const std::vector<std::string>& extras) {
    std::vector<std::string> kept;
    for (auto argument = extras.begin(); argument != extras.end(); ++argument) {
        const bool takes_value = *argument == "--convert-thumbnails" || *argument == "--print";
        const auto value = takes_value && argument + 1 != extras.end() ? argument + 1 : argument;
        if (*argument == "--embed-thumbnail" || *argument == "--convert-thumbnails" ||
            (*argument == "--print" && value->starts_with("after_move:" + std::string(cover_marker)))) {
            argument = value;
            continue;
        }
        kept.push_back(*argument);
    }
    return kept;
}

std::vector<std::string> download_arguments(const std::filesystem::path& ffmpeg_folder, std::uint16_t quality,
                                            bool audio_only, const std::string& output_template, const std::string& link,
                                            const std::vector<std::string>& sign_in,
                                            const std::vector<std::string>& format_ids,
                                            const std::vector<std::string>& extras) {
    std::vector<std::string> arguments{
        "--ignore-config",
        "--no-playlist",
        "--newline",
        // --print makes yt-dlp quiet, which would also silence the progress lines.
        "--progress",
        "--no-color",
        "--no-overwrites",
        // No --windows-filenames or --trim-filenames: yt-dlp applies them to the whole path,
        // folder included, and would write outside the chosen folder ("a:b" becomes "a#b", a
        // long folder loses its end). The stem is portable and short already (file_naming.h).
        "--progress-template",
        std::string(download_progress_template),
        "--print",
        "after_move:TOVRA_FILE|%(filepath)s",
        // Quiet mode hides the [Merger] line too; this one stands in for it before merging. The
        // sound alone is merged with nothing: its line names the codec instead, so that only a
        // conversion shows as a stage of its own (progress.h).
        "--print",
        audio_only ? "post_process:" + std::string(sound_codec_marker) + "%(acodec)s" : "post_process:[Merger] %(id)s",
        "--ffmpeg-location",
        platform::path_text(ffmpeg_folder),
    };
    const auto format = format_arguments(quality, audio_only, format_ids);
    arguments.insert(arguments.end(), format.begin(), format.end());
    const std::vector<std::string> result =
        audio_only ? std::vector<std::string>{"--extract-audio", "--audio-format", "m4a"}
                   : std::vector<std::string>{"--merge-output-format", "mp4", "--recode-video", "mp4"};
    arguments.insert(arguments.end(), result.begin(), result.end());
    arguments.insert(arguments.end(), extras.begin(), extras.end());
    arguments.insert(arguments.end(), {"--output", output_template});
    arguments.insert(arguments.end(), sign_in.begin(), sign_in.end());
    arguments.push_back(link);
    return arguments;
}

}  // namespace tovra
