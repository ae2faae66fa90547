#include "engine/stream_choice.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using nlohmann::json;
using std::nullopt;

json video(const char* id, const char* codec, int width, int height, std::optional<std::uint64_t> size) {
    json format{{"format_id", id}, {"vcodec", codec}, {"acodec", "none"}, {"width", width}, {"height", height}};
    if (size) format["filesize"] = *size;
    return format;
}

json sound(const char* id, const char* codec, std::uint64_t size, double bitrate) {
    return {{"format_id", id}, {"vcodec", "none"}, {"acodec", codec}, {"filesize_approx", size}, {"tbr", bitrate}};
}

json with_formats(std::vector<json> formats) { return {{"id", "x"}, {"formats", formats}}; }

std::vector<std::string> ids(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// The cases the local stream does not show; that yt-dlp picks the same is checked on the stream.
TEST(StreamChoice, PicksByShortSideThenH264ThenAac) {
    const auto metadata = with_formats({
        sound("249", "opus", 10, 50), sound("139", "mp4a.40.5", 20, 48), sound("140", "mp4a.40.2", 30, 129),
        {{"format_id", "sb0"}, {"vcodec", "none"}, {"acodec", "none"}, {"width", 3200}, {"height", 1800}},
        video("160", "avc1.4d400c", 144, 256, 5),     // vertical 144 lines
        video("247", "vp9", 720, 1280, 60),           // only VP9 at 720
        video("398", "av01.0.05M.08", 1080, 1920, 70),
        video("137", "avc1.640028", 1080, 1920, 80),
        video("571", "av01.0.12M.08", 2160, 3840, nullopt),
    });
    EXPECT_EQ(chosen_format_ids(metadata, 360), ids({"160", "140"})) << "nothing closer under 360 lines";
    EXPECT_EQ(chosen_format_ids(metadata, 720), ids({"247", "140"})) << "the size comes before the codec";
    EXPECT_EQ(chosen_format_ids(metadata, 1080), ids({"137", "140"}));
    EXPECT_EQ(chosen_format_ids(metadata, nullopt), ids({"140"}));
    EXPECT_EQ(video_choices(metadata), (std::vector<VideoChoice>{{360, false, 35},
                                                                 {480, false, 35},
                                                                 {720, false, 90},
                                                                 {1080, false, 110},
                                                                 {nullopt, true, 30}}));
}

TEST(StreamChoice, SizesAndChoicesFollowWhatIsThere) {
    // A stream without a size leaves its choice without an estimate.
    EXPECT_EQ(video_choices(with_formats({video("134", "avc1", 640, 360, nullopt), sound("140", "mp4a.40.2", 9, 1)})),
              (std::vector<VideoChoice>{{360, false, nullopt}, {nullopt, true, 9}}));
    // Only streams with both: the best of them, also for the sound alone.
    json both{{"format_id", "18"}, {"vcodec", "avc1"}, {"acodec", "mp4a.40.2"}, {"width", 640}, {"height", 360},
              {"filesize", 100}};
    EXPECT_EQ(video_choices(with_formats({both})),
              (std::vector<VideoChoice>{{360, false, 100}, {nullopt, true, 100}}));
    // A silent video has no sound alone; a sound without a picture has only that.
    EXPECT_EQ(video_choices(with_formats({video("137", "avc1", 1920, 1080, 5)})),
              (std::vector<VideoChoice>{{360, false, 5}, {480, false, 5}, {720, false, 5}, {1080, false, 5}}));
    EXPECT_EQ(video_choices(with_formats({sound("251", "opus", 7, 1)})), (std::vector<VideoChoice>{{nullopt, true, 7}}));
    for (const json& metadata : {json{{"id", "x"}}, json{{"formats", "x"}}, json::array(),
                                 json{{"formats", json::array({1, "two", nullptr})}}}) {
        EXPECT_TRUE(video_choices(metadata).empty()) << metadata.dump();
    }
}

}  // namespace
}  // namespace tovra
