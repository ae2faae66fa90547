#include "engine/download_extras.h"

#include <gtest/gtest.h>

#include "engine/failure_classification.h"

namespace tovra {
namespace {

using std::nullopt;

// What yt-dlp prints after the file, as both engines print it.
constexpr const char* fetched_ar_failed_en =
    R"({"ar": {"ext": "vtt", "url": "http://127.0.0.1/ar.vtt", "name": "Arabic", "filepath": "d/T [i].ar.vtt"},)"
    R"( "en": {"ext": "vtt", "url": "http://127.0.0.1/en.vtt", "name": "English"}})";

TEST(MissingExtras, FromTheLinesAfterTheFile) {
    DownloadRequest video;
    video.subtitles = {{"ar", "", false}, {"en", "", true}, {"fr", "", false}};
    DownloadRequest sound = video;
    sound.audio_only = true;
    DownloadRequest bare = video;
    bare.embed_metadata = false;
    bare.subtitles.clear();

    const struct {
        const DownloadRequest& request;
        std::optional<std::string> cover;
        std::optional<std::string> subtitles;
        std::vector<std::string> missing_subtitles;
        bool missing_cover;
    } cases[] = {
        // "fr" is not in the list at all: the video has no such track.
        {video, "d/T [i].jpg", fetched_ar_failed_en, {"en", "fr"}, false},
        {video, "NA", fetched_ar_failed_en, {"en", "fr"}, true},
        {video, " \r", nullopt, {"ar", "en", "fr"}, true},
        {video, nullopt, "not json", {"ar", "en", "fr"}, true},
        {video, "d/T [i].jpg", R"({"ar":{"filepath":""},"en":{"filepath":7},"fr":"d/T [i].fr.vtt"})", {"ar", "en", "fr"}, false},
        {video, "d/T [i].jpg", R"({"ar":{"filepath":"a"},"en":{"filepath":"e"},"fr":{"filepath":"f"}})", {}, false},
        // The sound alone asks for no subtitles; nothing asked is nothing missing.
        {sound, "NA", nullopt, {}, true},
        {bare, nullopt, nullopt, {}, false},
    };
    for (const auto& [request, cover, subtitles, missing_subtitles, missing_cover] : cases) {
        DownloadResult result;
        note_missing_extras(result, request, cover, subtitles);
        EXPECT_EQ(result.missing_subtitles, missing_subtitles) << cover.value_or("-") << " " << subtitles.value_or("-");
        EXPECT_EQ(result.missing_cover, missing_cover) << cover.value_or("-");
    }
}

TEST(MissingExtras, TheirWarningsDoNotDecideWhyADownloadFailed) {
    const std::string failed_merge =
        "WARNING: [generic] Falling back on generic information extractor\n"
        "WARNING: Unable to download video thumbnail 0: <urlopen error [Errno -2] Name or service not known>\n"
        "WARNING: Unable to download video subtitles for 'ar': HTTP Error 429: Too Many Requests\n"
        "WARNING: Skipping embedding ar subtitle because the file is missing\n"
        "ERROR: Postprocessing: Conversion failed!\n";
    EXPECT_EQ(classify_engine_failure(failed_merge).code, "network") << "what the warnings alone would say";
    EXPECT_EQ(without_extras_warnings(failed_merge),
              "WARNING: [generic] Falling back on generic information extractor\nERROR: Postprocessing: Conversion failed!\n");
    EXPECT_EQ(classify_engine_failure(without_extras_warnings(failed_merge)).code, "download_failed");
    // A real failure of the video is still one, last line without its newline too.
    EXPECT_EQ(without_extras_warnings("ERROR: unable to download video data: HTTP Error 404"),
              "ERROR: unable to download video data: HTTP Error 404");
}

// A cover FFmpeg cannot read is told from a video that fails by yt-dlp's own wording, and only
// the cover's failures lead to a second run.
TEST(CoverFailure, ToldApartFromAFailureOfTheVideo) {
    const struct {
        const char* line;
        bool streams_started;
        bool cover_failed;
    } cases[] = {
        // The conversion, the only step between the cover and the streams.
        {"ERROR: Preprocessing: Conversion failed!", false, true},
        {"ERROR: Preprocessing: file:x.webp: Invalid data found when processing input", false, true},
        // With --ignore-errors the same failure comes bare, and only before the streams is it the cover's.
        {"ERROR: Conversion failed!", false, true},
        {"ERROR: Conversion failed!", true, false},
        // The embedding, after the merge, as both ways of reporting it word it.
        {"ERROR: Postprocessing: Unable to embed using ffprobe & ffmpeg; Conversion failed!", true, true},
        {"ERROR: Unable to embed using ffprobe & ffmpeg; Invalid argument", true, true},
        // The video's own failures: a merge, a stream, the extraction.
        {"ERROR: Postprocessing: Conversion failed!", true, false},
        {"ERROR: unable to download video data: HTTP Error 404: Not Found", true, false},
        {"ERROR: [youtube] abc123DEF45: Video unavailable", false, false},
        {"WARNING: Unable to download video thumbnail 0: HTTP Error 404: Not Found", false, false},
        {"Preprocessing: Conversion failed!", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_cover_failure(c.line, c.streams_started), c.cover_failed) << c.line;
}

}  // namespace
}  // namespace tovra
