#include "engine/download_arguments.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {


TEST(OutputTemplate, KeepsPercentSignsLiteral) {
    EXPECT_EQ(output_template("/home/u/Downloads", "T [i]"), "/home/u/Downloads/T [i].%(ext)s");
    EXPECT_EQ(output_template("/tmp/100%", "%(id)s [x]"), "/tmp/100%%/%%(id)s [x].%(ext)s");
}

TEST(DownloadArguments, VideoInOrder) {
    // Nothing that rewrites the path: no --windows-filenames, no --trim-filenames.
    const std::vector<std::string> expected = {
        "--ignore-config", "--no-playlist", "--newline", "--progress", "--no-color", "--no-overwrites",
        "--progress-template",
        "download:TOVRA_PROGRESS|%(progress._percent_str)s|%(progress._downloaded_bytes_str)s|"
        "%(progress._total_bytes_str)s|%(progress._speed_str)s|%(progress._eta_str)s|%(info.vcodec)s|"
        "%(info.acodec)s",
        "--print", "after_move:TOVRA_FILE|%(filepath)s", "--print", "post_process:[Merger] %(id)s",
        "--ffmpeg-location", "/opt/tovra", "--format", "bv+ba/b", "--format-sort", "res:480,vcodec:h264,acodec:aac",
        "--merge-output-format", "mp4", "--recode-video", "mp4", "--output", "/d/T [i].%(ext)s",
        "https://www.youtube.com/watch?v=abcdefghijk"};
    const auto arguments =
        download_arguments("/opt/tovra", 480, false, "/d/T [i].%(ext)s", "https://www.youtube.com/watch?v=abcdefghijk");
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(arguments[7].size(), 192u);
}

TEST(DownloadArguments, SoundAloneIsExtractedAsM4a) {
    const auto arguments = download_arguments("/opt/tovra", 720, true, "/d/T [i].%(ext)s", "https://youtu.be/abcdefghijk");
    const std::vector<std::string> tail = {"--print", "post_process:TOVRA_SOUND|%(acodec)s",
                                           "--ffmpeg-location", "/opt/tovra",
                                           "--format", "ba/b",
                                           "--format-sort", "acodec:aac",
                                           "--extract-audio", "--audio-format",
                                           "m4a", "--output",
                                           "/d/T [i].%(ext)s", "https://youtu.be/abcdefghijk"};
    ASSERT_GE(arguments.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(arguments.end() - static_cast<std::ptrdiff_t>(tail.size()), arguments.end()), tail);
}

}  // namespace
}  // namespace tovra
