#include "engine/stream_choice.h"

#include <gtest/gtest.h>

#include "../../support/youtube_listings.h"

namespace tovra {
namespace {

using nlohmann::json;
using std::nullopt;
namespace listings = test_support::listings;

json video(const char* id, const char* codec, int width, int height, std::optional<std::uint64_t> size) {
    return listings::picture({id, codec, width, height, size});
}

json sound(const char* id, const char* codec, std::uint64_t size, double bitrate) {
    return {{"format_id", id}, {"vcodec", "none"}, {"acodec", codec}, {"filesize_approx", size}, {"tbr", bitrate}};
}

json with_formats(std::vector<json> formats) { return {{"id", "x"}, {"formats", formats}}; }

VideoChoice choice(std::optional<std::uint16_t> quality, std::optional<std::uint64_t> size, std::vector<std::string> ids) {
    VideoChoice made;
    made.quality = quality;
    made.audio_only = !quality;
    made.estimated_bytes = size;
    made.format_ids = std::move(ids);
    return made;
}

// The sum of the listed sizes of `ids`, none when one has none.
std::optional<std::uint64_t> listed_size(const json& metadata, const std::vector<std::string>& ids) {
    std::uint64_t total = 0;
    for (const auto& id : ids) {
        std::optional<std::uint64_t> size;
        for (const auto& format : metadata["formats"]) {
            if (format.value("format_id", "") != id) continue;
            if (format.contains("filesize")) size = format["filesize"].get<std::uint64_t>();
            else if (format.contains("filesize_approx")) size = format["filesize_approx"].get<std::uint64_t>();
        }
        if (!size) return nullopt;
        total += *size;
    }
    return total;
}

TEST(StreamChoice, EachListingOffersItsClassesWithTheStreamsOfEach) {
    for (const auto& c : listings::cases()) {
        SCOPED_TRACE(c.name);
        const auto choices = video_choices(c.metadata);
        ASSERT_EQ(choices.size(), c.choices.size());
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const auto& expected = c.choices[i];
            SCOPED_TRACE(expected.quality.value_or(0));
            EXPECT_EQ(choices[i].quality, expected.quality ? std::optional<std::uint16_t>(*expected.quality) : nullopt);
            EXPECT_EQ(choices[i].audio_only, !expected.quality);
            EXPECT_EQ(choices[i].format_ids, expected.ids);
            EXPECT_EQ(choices[i].estimated_bytes, listed_size(c.metadata, expected.ids));
            EXPECT_EQ(choices[i].upscaled, expected.upscaled);
        }
    }
}

TEST(StreamChoice, AnUpscaledPictureComesAfterItsOriginal) {
    const auto metadata = with_formats({
        video("134", "avc1.4d401e", 640, 360, 5),
        video("135", "avc1.4d401e", 854, 480, 8),
        listings::picture({"137-sr", "avc1.640028", 1920, 1080, 60, {{"format_note", "1080p, AI-upscaled"}}}),
        sound("140", "mp4a.40.2", 3, 129),
    });
    // The original is H.264 too, so it comes before its enlargement; 1080 is not offered at all.
    EXPECT_EQ(video_choices(metadata), (std::vector<VideoChoice>{choice(360, 8, {"134", "140"}),
                                                                 choice(480, 11, {"135", "140"}),
                                                                 choice(nullopt, 3, {"140"})}));
    // Without an original the enlarged picture is all there is, in its own class.
    const auto alone = with_formats({listings::picture({"136-sr", "avc1.4d401f", 1280, 720, 9, {{"format_note", "AI-upscaled"}}}),
                                     sound("140", "mp4a.40.2", 1, 1)});
    EXPECT_EQ(chosen_format_ids(alone, 720), (std::vector<std::string>{"136-sr", "140"}));
}

TEST(StreamChoice, PicksByClassThenH264ThenAac) {
    const auto metadata = with_formats({
        sound("249", "opus", 10, 50), sound("139", "mp4a.40.5", 20, 48), sound("140", "mp4a.40.2", 30, 129),
        {{"format_id", "sb0"}, {"vcodec", "none"}, {"acodec", "none"}, {"width", 3200}, {"height", 1800}},
        video("160", "avc1.4d400c", 144, 256, 5),     // vertical 144 lines
        video("247", "vp9", 720, 1280, 60),           // only VP9 at 720
        video("398", "av01.0.05M.08", 1080, 1920, 70),
        video("137", "avc1.640028", 1080, 1920, 80),
        video("571", "av01.0.12M.08", 2160, 3840, nullopt),
    });
    EXPECT_EQ(chosen_format_ids(metadata, 480), (std::vector<std::string>{"160", "140"})) << "nothing closer under 480";
    EXPECT_EQ(video_choices(metadata), (std::vector<VideoChoice>{choice(360, 35, {"160", "140"}),
                                                                 choice(720, 90, {"247", "140"}),
                                                                 choice(1080, 110, {"137", "140"}),
                                                                 choice(nullopt, 30, {"140"})}));
    // Nothing at or under the quality: the smallest class above it.
    EXPECT_EQ(chosen_format_ids(with_formats({video("137", "avc1", 1920, 800, 1), video("271", "vp9", 2560, 1068, 1),
                                              sound("140", "mp4a.40.2", 1, 1)}),
                                360),
              (std::vector<std::string>{"137", "140"}));
}

TEST(StreamChoice, SizesAndChoicesFollowWhatIsThere) {
    // A stream without a size leaves its choice without an estimate.
    EXPECT_EQ(video_choices(with_formats({video("134", "avc1", 640, 360, nullopt), sound("140", "mp4a.40.2", 9, 1)})),
              (std::vector<VideoChoice>{choice(360, nullopt, {"134", "140"}), choice(nullopt, 9, {"140"})}));
    // Only streams with both: the best of them, also for the sound alone.
    json both{{"format_id", "18"}, {"vcodec", "avc1"}, {"acodec", "mp4a.40.2"}, {"width", 640}, {"height", 360},
              {"filesize", 100}};
    EXPECT_EQ(video_choices(with_formats({both})),
              (std::vector<VideoChoice>{choice(360, 100, {"18"}), choice(nullopt, 100, {"18"})}));
    // A silent video has no sound alone; a sound without a picture has only that.
    EXPECT_EQ(video_choices(with_formats({video("137", "avc1", 1920, 1080, 5)})),
              (std::vector<VideoChoice>{choice(360, 5, {"137"}), choice(1080, 5, {"137"})}));
    EXPECT_EQ(video_choices(with_formats({sound("251", "opus", 7, 1)})), (std::vector<VideoChoice>{choice(nullopt, 7, {"251"})}));
    // Only DRC sound: taken, as a file with sound beats a silent one.
    EXPECT_EQ(chosen_format_ids(with_formats({sound("140-drc", "mp4a.40.2", 7, 1)}), nullopt),
              (std::vector<std::string>{"140-drc"}));
    // A stream that needs a DRM licence, or none usable at all.
    EXPECT_EQ(chosen_format_ids(with_formats({video("137", "avc1", 1920, 1080, 5),
                                              listings::picture({"136", "avc1", 1280, 720, 5, {{"has_drm", true}}})}),
                                720),
              (std::vector<std::string>{"137"}));
    // A stream without an id yt-dlp could be asked for by name: sized, but left to yt-dlp's sort.
    EXPECT_EQ(video_choices(with_formats({video("13/7", "avc1", 640, 360, 5), sound("", "mp4a.40.2", 1, 1)})),
              (std::vector<VideoChoice>{choice(360, 6, {}), choice(nullopt, 1, {})}));
    for (const json& metadata : {json{{"id", "x"}}, json{{"formats", "x"}}, json::array(),
                                 json{{"formats", json::array({1, "two", nullptr})}}}) {
        EXPECT_TRUE(video_choices(metadata).empty()) << metadata.dump();
    }
}

}  // namespace
}  // namespace tovra
