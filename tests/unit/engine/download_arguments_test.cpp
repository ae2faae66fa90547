/*
 * Pins the command line handed to yt-dlp. The format selector and the output template are tested
 * alone, then the full argument list is compared in order, with a finished template passed in.
 * Expected strings are written out and not built, so any change of an option shows up here.
 */
#include "engine/download_arguments.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(FormatSelector, CapsEveryAlternativeAtTheHeight) {
    // yt-dlp tries the alternatives between slashes from left to right. A height missing from one
    // of them would let that fallback fetch a larger video.
    EXPECT_EQ(format_selector(720),
              "bestvideo[height<=720][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=720]+bestaudio/best[height<=720]");
    EXPECT_EQ(format_selector(360),
              "bestvideo[height<=360][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=360]+bestaudio/best[height<=360]");
}

TEST(OutputTemplate, KeepsPercentSignsLiteral) {
    EXPECT_EQ(output_template("/home/u/Downloads", "T [i]"), "/home/u/Downloads/T [i].%(ext)s");
    // A percent sign in the folder or title is doubled, so yt-dlp prints "%(id)s" as text; only
    // the closing %(ext)s is still a field.
    EXPECT_EQ(output_template("/tmp/100%", "%(id)s [x]"), "/tmp/100%%/%%(id)s [x].%(ext)s");
}

TEST(DownloadArguments, TwentyThreeInOrder) {
    // Nothing that rewrites the path: no --windows-filenames, no --trim-filenames.
    const std::vector<std::string> expected = {
        "--ignore-config", "--no-playlist", "--newline", "--progress", "--no-color", "--no-overwrites",
        "--progress-template",
        "download:TOVRA_PROGRESS|%(progress._percent_str)s|%(progress._downloaded_bytes_str)s|"
        "%(progress._total_bytes_str)s|%(progress._speed_str)s|%(progress._eta_str)s|%(info.vcodec)s|"
        "%(info.acodec)s",
        "--print", "after_move:TOVRA_FILE|%(filepath)s", "--print", "post_process:[Merger] %(id)s",
        "--ffmpeg-location", "/opt/tovra", "--format",
        "bestvideo[height<=480][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=480]+bestaudio/best[height<=480]",
        "--merge-output-format", "mp4", "--recode-video", "mp4", "--output", "/d/T [i].%(ext)s",
        "https://www.youtube.com/watch?v=abcdefghijk"};
    const auto arguments =
        download_arguments("/opt/tovra", 480, "/d/T [i].%(ext)s", "https://www.youtube.com/watch?v=abcdefghijk");
    EXPECT_EQ(arguments, expected);
    // Index 7 is the progress template, the value after --progress-template.
    EXPECT_EQ(arguments[7].size(), 192u);
}

}  // namespace
}  // namespace tovra
