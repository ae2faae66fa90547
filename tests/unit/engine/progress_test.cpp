/*
 * Checks how single lines of yt-dlp output become a DownloadProgress, or nothing when a line
 * reports no progress. Lines with the TOVRA_PROGRESS prefix carry fields split by "|", TOVRA_SOUND
 * lines carry a codec, and other lines count only if they hold a known step marker. The rest
 * covers the field cleaning, the opening stage and telling streams from subtitle files.
 */
#include "engine/progress.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using std::nullopt;

TEST(ParseProgressLine, ReadsTheSevenTemplateFields) {
    const auto video = parse_progress_line("TOVRA_PROGRESS| 45.3%|10.00MiB|22.05MiB|1.20MiB/s|00:10|avc1|none");
    ASSERT_TRUE(video);
    // The sixth field picks the stage: avc1 is a picture, so video. The codecs themselves are not
    // kept.
    EXPECT_EQ(*video, (DownloadProgress{"downloading_video", 45.3, "10.00MiB", "22.05MiB", "1.20MiB/s", "00:10",
                                        nullopt}));

    // Fields are trimmed before they are compared, so " none " means no picture and the stage is
    // audio. Fields past the seventh are ignored.
    const auto audio = parse_progress_line("TOVRA_PROGRESS|100%|3MiB|3MiB|1MiB/s|00:00| none |mp4a|extra|fields");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->stage, "downloading_audio");
    EXPECT_EQ(audio->percent, 100.0);

    // Still seven fields, the last a blank. Only the word none means no picture, so an empty codec
    // counts as video.
    const auto empty_codec = parse_progress_line("TOVRA_PROGRESS|1%|||||| ");
    ASSERT_TRUE(empty_codec);
    EXPECT_EQ(empty_codec->stage, "downloading_video");
    EXPECT_EQ(empty_codec->downloaded, nullopt);
}

TEST(ParseProgressLine, PercentIsTheWholeNumberBeforeTrailingPercentSigns) {
    // Blanks around the field go first, then the percent signs at its end, and all that remains
    // must be a number. "45.3 %" leaves "45.3 " with a blank and fails. The line still counts as
    // progress, just without a percent.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"N/A", nullopt}, {"12.5%%", 12.5}, {"45.3 %", nullopt}, {"\xC2\xA0 7%\t", 7.0},
        {"", nullopt},    {"%", nullopt},   {"1.5x%", nullopt},  {"0", 0.0},
    };
    for (const auto& [field, expected] : cases) {
        const auto progress = parse_progress_line("TOVRA_PROGRESS|" + field + "|a|b|c|d|avc1|mp4a");
        ASSERT_TRUE(progress) << field;
        EXPECT_EQ(progress->percent, expected) << field;
    }
}

TEST(ParseProgressLine, MergeStepsAndNonProgressLines) {
    const DownloadProgress merging{"merging", 100.0, nullopt, nullopt, nullopt, nullopt, "تجهيز ملف MP4 النهائي"};
    EXPECT_EQ(parse_progress_line("[Merger] Merging formats into \"x.mp4\""), merging);
    // The marker may stand anywhere in the line, but its case must match.
    EXPECT_EQ(parse_progress_line("note: [VideoRemuxer] in the middle"), merging);
    EXPECT_EQ(parse_progress_line("[VideoConvertor] Converting video"), merging);

    // The sound alone: only a codec other than AAC is converted, and only that is a stage.
    const DownloadProgress converting{"merging", 100.0, nullopt, nullopt, nullopt, nullopt, "تجهيز ملف M4A النهائي"};
    EXPECT_EQ(parse_progress_line("TOVRA_SOUND|opus"), converting);
    // An unknown codec is taken as one to convert.
    EXPECT_EQ(parse_progress_line("TOVRA_SOUND|NA"), converting);
    EXPECT_EQ(parse_progress_line("TOVRA_SOUND|mp4a.40.2"), nullopt);
    EXPECT_EQ(parse_progress_line("TOVRA_SOUND| aac"), nullopt);

    // The prefix decides first: a progress line with too few fields is dropped, not searched for
    // the "[Merger]" it contains.
    EXPECT_EQ(parse_progress_line("TOVRA_PROGRESS|1%|a|b|c|d|[Merger]"), nullopt) << "six fields";
    EXPECT_EQ(parse_progress_line("TOVRA_PROGRESS"), nullopt);
    EXPECT_EQ(parse_progress_line("[merger] lower case"), nullopt);
    EXPECT_EQ(parse_progress_line("[download] Destination: x.mp4"), nullopt);
    EXPECT_EQ(parse_progress_line(""), nullopt);
}

TEST(CleanProgressField, DropsPlaceholdersOnly) {
    for (const char* absent : {"NA", "N/A", "Unknown", "   ", "", " N/A "}) {
        EXPECT_EQ(clean_progress_field(absent), nullopt) << absent;
    }
    // Placeholders match by exact case, so this one is kept as text.
    EXPECT_EQ(clean_progress_field("unknown"), "unknown");
    EXPECT_EQ(clean_progress_field(" 1.20MiB/s "), "1.20MiB/s");
}

TEST(FetchingProgress, OpensEveryDownload) {
    EXPECT_EQ(fetching_progress(), (DownloadProgress{"fetching", 0.0, nullopt, nullopt, nullopt, nullopt,
                                                     "جلب مسارات الفيديو والصوت"}));
}

// A subtitle file's progress names no codec; a stream's does, even when it has no picture.
TEST(ParseProgressLine, ToldApartStreamsFromSubtitleFiles) {
    EXPECT_TRUE(is_stream_progress_line("TOVRA_PROGRESS| 45.3%|10.00MiB|22.05MiB|1.20MiB/s|00:10|avc1.64001f|none"));
    EXPECT_TRUE(is_stream_progress_line("TOVRA_PROGRESS|100%|3MiB|3MiB|1MiB/s|00:00|none|mp4a.40.2"));
    EXPECT_FALSE(is_stream_progress_line("TOVRA_PROGRESS|100%|1.2KiB|1.2KiB|1MiB/s|00:00|NA|NA"));
    // The carriage return has to be trimmed, or the last field would no longer equal NA and would
    // pass for a codec.
    EXPECT_FALSE(is_stream_progress_line("TOVRA_PROGRESS|100%|1.2KiB|1.2KiB|1MiB/s|00:00|NA|NA\r"));
    // Has the separators and codecs but not the prefix.
    EXPECT_FALSE(is_stream_progress_line("[download] 100% of 1.2KiB|avc1|none"));
}

}  // namespace
}  // namespace tovra
