#include "engine/download_arguments.h"

#include "platform/file_system.h"

namespace tovra {

std::string format_selector(std::uint16_t quality) {
    const std::string height = std::to_string(quality);
    return "bestvideo[height<=" + height + "][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=" + height +
           "]+bestaudio/best[height<=" + height + "]";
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

std::vector<std::string> download_arguments(const std::filesystem::path& ffmpeg_folder, std::uint16_t quality,
                                            const std::string& output_template, const std::string& link,
                                            const std::vector<std::string>& sign_in) {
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
        // Quiet mode hides the [Merger] line too; this one stands in for it before merging.
        "--print",
        "post_process:[Merger] %(id)s",
        "--ffmpeg-location",
        platform::path_text(ffmpeg_folder),
        "--format",
        format_selector(quality),
        "--merge-output-format",
        "mp4",
        "--recode-video",
        "mp4",
        "--output",
        output_template,
    };
    arguments.insert(arguments.end(), sign_in.begin(), sign_in.end());
    arguments.push_back(link);
    return arguments;
}

}  // namespace tovra
