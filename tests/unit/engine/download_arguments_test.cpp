/*
 * Pins down the command line built for yt-dlp: fixed switches first, then the FFmpeg location, the
 * format choice, any extras, the output template, the sign-in arguments and finally the link.
 * Whole vectors or their tails are compared, so the position of an argument is tested as well as
 * its presence. The helpers for the template, the format and the extras are also called directly,
 * some with input that yt-dlp would read as its own syntax. Everything works on plain values; no
 * engine is started.
 */
#include "engine/download_arguments.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tovra {
namespace {


// yt-dlp fills in %(...)s fields in the template and reads a doubled percent sign as a plain one.
// Percent signs from the folder and the name are therefore doubled, while the appended %(ext)s
// stays single so that yt-dlp still expands it. A name of "%(id)s [x]" becomes "%%(id)s [x]" and
// comes out on disk as typed.
TEST(OutputTemplate, KeepsPercentSignsLiteral) {
    EXPECT_EQ(output_template("/home/u/Downloads", "T [i]"), "/home/u/Downloads/T [i].%(ext)s");
    EXPECT_EQ(output_template("/tmp/100%", "%(id)s [x]"), "/tmp/100%%/%%(id)s [x].%(ext)s");
}

// Compares the complete list, where the other tests look at parts. The height of 480 appears only
// as res:480 in the sort, which ranks the formats instead of excluding any, so a video without
// that height still matches "bv+ba/b".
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
    // Index 7 is the value that follows --progress-template, written above as adjacent literals
    // that join into one string. The fixed length also catches a change made alike to the code and
    // to the expected text.
    EXPECT_EQ(arguments[7].size(), 192u);
}

// For sound alone the height has no effect: 720 is passed, yet the sort is just "acodec:aac".
// Extraction to m4a takes the place of the mp4 merge and recode, and one more --print reports the
// codec.
TEST(DownloadArguments, SoundAloneIsExtractedAsM4a) {
    const auto arguments = download_arguments("/opt/tovra", 720, true, "/d/T [i].%(ext)s", "https://youtu.be/abcdefghijk");
    const std::vector<std::string> tail = {"--print", "post_process:TOVRA_SOUND|%(acodec)s",
                                           "--ffmpeg-location", "/opt/tovra",
                                           "--format", "ba/b",
                                           "--format-sort", "acodec:aac",
                                           "--extract-audio", "--audio-format",
                                           "m4a", "--output",
                                           "/d/T [i].%(ext)s", "https://youtu.be/abcdefghijk"};
    // Must stop the test here: with a list shorter than the tail, the iterator computed on the
    // next line would lie before begin(), which is undefined.
    ASSERT_GE(arguments.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(arguments.end() - static_cast<std::ptrdiff_t>(tail.size()), arguments.end()), tail);
}

// The preview's streams by id, with the sort of before as the way out when they are gone; the
// link stays last behind a sign-in.
TEST(DownloadArguments, ChosenStreamsComeFirstWithTheSortAsFallback) {
    const auto video = download_arguments("/opt/tovra", 1080, false, "/d/T.%(ext)s", "https://youtu.be/abcdefghijk",
                                          {"--cookies-from-browser", "firefox"}, {"137", "140-drc"});
    const auto format = std::ranges::find(video, "--format");
    ASSERT_NE(format, video.end());
    // A plus sign asks yt-dlp to merge the two ids and a slash starts the next choice, so the
    // general selection is used only when those streams are gone. The option, its value,
    // --format-sort and its value stand in a row, which is why the sort is read at offset 3.
    EXPECT_EQ(*(format + 1), "137+140-drc/bv+ba/b");
    EXPECT_EQ(*(format + 3), "res:1080,vcodec:h264,acodec:aac");
    EXPECT_EQ(std::vector<std::string>(video.end() - 3, video.end()),
              (std::vector<std::string>{"--cookies-from-browser", "firefox", "https://youtu.be/abcdefghijk"}));
    // One id for sound alone needs no plus sign and falls back to "ba/b". The height of 0 leaves
    // no trace in the result.
    EXPECT_EQ(format_arguments(0, true, {"93"}), (std::vector<std::string>{"--format", "93/ba/b", "--format-sort", "acodec:aac"}));
}

// The ids end up inside a format expression, where characters such as "+", "/", "," and "[" are
// operators. Letters, digits, dots, dashes and underscores pass; the last rejected value is a
// digit outside ASCII.
TEST(FormatId, TakesYouTubesIdsAndNothingYtDlpWouldReadAsSyntax) {
    for (const char* id : {"137", "251-drc", "140-1", "616-sr", "hls-1080p_60", "dash-video.1"}) {
        EXPECT_TRUE(is_format_id(id)) << id;
    }
    for (const std::string& id : {std::string(), std::string("137+140"), std::string("b/137"), std::string("bv*"),
                                  std::string("137,140"), std::string("137[height<=720]"), std::string("(137)"),
                                  std::string("1 2"), std::string("a=1"), std::string(65, '7'), std::string("\u0661")}) {
        EXPECT_FALSE(is_format_id(id)) << id;
    }
    // The longest accepted length is 64; the list above rejects 65 of the same digit.
    EXPECT_TRUE(is_format_id(std::string(64, '7')));
}

TEST(ExtrasArguments, MetadataCoverAndOnlyPlainSubtitleKeys) {
    const std::vector<std::string> metadata = {
        "--embed-metadata", "--embed-chapters", "--embed-thumbnail", "--convert-thumbnails", "jpg",
        "--print", "after_move:TOVRA_COVER|%(thumbnails.-1.filepath)s"};
    const std::vector<std::string> subtitles_tail = {"--sub-format", "vtt/srt/best", "--embed-subs", "--print",
                                                     "after_move:TOVRA_SUBTITLES|%(requested_subtitles)j"};
    // Takes the head by value, so joining the subtitle arguments to the metadata leaves the shared
    // metadata list unchanged for the other cases.
    const auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Of these six, "ar", "de" and "en-US" survive. A comma would add a second language to
    // --sub-langs, a leading dash would exclude one, and the template text is no plain key. The
    // flag marks automatic captions: "en-US" is what brings in --write-auto-subs, the other two
    // --write-subs.
    const std::vector<SubtitleTrack> mixed = {{"ar", "", false}, {"ar,en", "", false}, {"-fr", "", true},
                                              {"en-US", "", true}, {"%(title)s", "", false}, {"de", "", false}};
    const struct {
        bool metadata;
        std::vector<SubtitleTrack> tracks;
        bool audio_only;
        std::vector<std::string> expected;
    } cases[] = {
        {true, {}, false, metadata},
        {false, {}, false, {}},
        // The sound alone holds no subtitles; its cover and tags stay.
        {true, mixed, true, metadata},
        {false, {{"ar", "", false}}, true, {}},
        {false,
         mixed,
         false,
         with({"--ignore-errors", "--compat-options", "no-keep-subs", "--write-subs", "--write-auto-subs",
               "--sub-langs", "ar,de,en-US"},
              subtitles_tail)},
        {true,
         {{"ar", "", true}},
         false,
         with(with(metadata, {"--ignore-errors", "--compat-options", "no-keep-subs", "--write-auto-subs",
                              "--sub-langs", "ar"}),
              subtitles_tail)},
        // Nothing left of the tracks asks for nothing.
        {false, {{"a,b", "", false}}, false, {}},
    };
    for (const auto& [embed, tracks, audio_only, expected] : cases) {
        EXPECT_EQ(extras_arguments(embed, tracks, audio_only), expected) << embed << " " << tracks.size() << " " << audio_only;
    }

    // The run after a cover that could not be converted keeps everything but the cover.
    for (const auto& [embed, tracks, audio_only, expected] : cases) {
        // Derives the expected list from the same cases by taking out just the cover's arguments.
        // Cases without a cover must come back unchanged.
        std::vector<std::string> kept = expected;
        std::erase(kept, "--embed-thumbnail");
        // The option goes together with its value, "jpg"; a value left behind would be read by
        // yt-dlp as something to download.
        if (const auto at = std::ranges::find(kept, "--convert-thumbnails"); at != kept.end()) kept.erase(at, at + 2);
        // The cover's report is found by its value and removed with the --print before it.
        // Searching for --print itself could hit the one belonging to the subtitles, which has to
        // stay.
        if (const auto at = std::ranges::find(kept, "after_move:TOVRA_COVER|%(thumbnails.-1.filepath)s");
            at != kept.end()) {
            kept.erase(at - 1, at + 1);
        }
        EXPECT_EQ(without_cover(extras_arguments(embed, tracks, audio_only)), kept) << embed << " " << tracks.size();
    }

    // Before the output template, the link last.
    const auto arguments = download_arguments("/opt/tovra", 720, false, "/d/T [i].%(ext)s", "https://youtu.be/abcdefghijk",
                                              {"--cookies-from-browser", "firefox"}, {}, {"--embed-metadata"});
    const std::vector<std::string> tail = {"--embed-metadata", "--output", "/d/T [i].%(ext)s", "--cookies-from-browser",
                                           "firefox", "https://youtu.be/abcdefghijk"};
    EXPECT_EQ(std::vector<std::string>(arguments.end() - static_cast<std::ptrdiff_t>(tail.size()), arguments.end()), tail);
}

}  // namespace
}  // namespace tovra
