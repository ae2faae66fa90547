#include "engine/video_metadata.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

using nlohmann::json;
using std::nullopt;

VideoInfo mapped(const std::string& metadata) {
    auto info = video_info_from_metadata(json::parse(metadata), "https://www.youtube.com/watch?v=abcdefghijk");
    EXPECT_TRUE(info) << metadata;
    return info ? *info : VideoInfo{};
}

TEST(VideoInfoFromMetadata, ReadsTheKnownKeys) {
    EXPECT_EQ(mapped(R"({"id":"abc","title":"T","channel":"C","uploader":"U","duration":61,
                         "thumbnail":"https://i.ytimg.com/vi/abc/hq.jpg","filesize_approx":1234,"filesize":9,
                         "webpage_url":"https://elsewhere"})"),
              (VideoInfo{"abc", "T", "C", 61.0, "https://i.ytimg.com/vi/abc/hq.jpg", 1234,
                         "https://www.youtube.com/watch?v=abcdefghijk", {}, {}, nullopt}));
    EXPECT_EQ(mapped(R"({"id":"abc"})"),
              (VideoInfo{"abc", "فيديو بدون عنوان", nullopt, nullopt, nullopt, nullopt,
                         "https://www.youtube.com/watch?v=abcdefghijk", {}, {}, nullopt}));
}

TEST(VideoInfoFromMetadata, EachMemberFallsBackAsDocumented) {
    EXPECT_EQ(mapped(R"({"id":"a","title":""})").title, "");
    EXPECT_EQ(mapped(R"({"id":"a","title":7})").title, "فيديو بدون عنوان");
    EXPECT_EQ(mapped(R"({"id":"a","title":null})").title, "فيديو بدون عنوان");

    EXPECT_EQ(mapped(R"({"id":"a","channel":null,"uploader":"U"})").channel, nullopt);
    EXPECT_EQ(mapped(R"({"id":"a","uploader":"U"})").channel, "U");

    EXPECT_EQ(mapped(R"({"id":"a","filesize_approx":10.5,"filesize":9})").filesize_approx, nullopt);
    EXPECT_EQ(mapped(R"({"id":"a","filesize":9})").filesize_approx, 9u);
    EXPECT_EQ(mapped(R"({"id":"a","filesize_approx":-1})").filesize_approx, nullopt);
    EXPECT_EQ(mapped(R"({"id":"a","filesize_approx":1e3})").filesize_approx, nullopt);
    EXPECT_EQ(mapped(R"({"id":"a","filesize_approx":18446744073709551615})").filesize_approx, 18446744073709551615ULL);
    EXPECT_EQ(mapped(R"({"id":"a","filesize_approx":18446744073709551616})").filesize_approx, nullopt);

    EXPECT_EQ(mapped(R"({"id":"a","duration":12.75})").duration, 12.75);
    EXPECT_EQ(mapped(R"({"id":"a","duration":"12"})").duration, nullopt);

    EXPECT_EQ(mapped(R"({"id":"a","thumbnail":"http://i.ytimg.com/x.jpg"})").thumbnail, nullopt);
    EXPECT_EQ(mapped(R"({"id":"a","thumbnail":"HTTPS://i.ytimg.com/x.jpg"})").thumbnail, nullopt);
    EXPECT_EQ(mapped(R"({"id":"a","thumbnail":"https://"})").thumbnail, "https://");
}

TEST(VideoInfoFromMetadata, ListsOwnSubtitleTracksThenAutomaticOnes) {
    // YouTube's shape: formats per language, "name" on each; live chat is no subtitle.
    const auto info = mapped(R"j({"id":"a",
        "subtitles":{"en":[{"ext":"vtt","name":"English"}],"ar":[{"ext":"json3","name":"العربية"},{"ext":"vtt"}],
                     "live_chat":[{"ext":"json"}],"fr":[],"de":{"ext":"vtt"},"a,b":[{"ext":"vtt"}]},
        "automatic_captions":{"ar":[{"ext":"vtt","name":"Arabic"}],"en-orig":[{"ext":"vtt","name":"English (Original)"}],
                              "zh-Hans":[{"ext":"vtt","name":""}],"-x":[{"ext":"vtt"}]}})j");
    EXPECT_EQ(info.subtitles, (std::vector<SubtitleTrack>{{"ar", "العربية", false},
                                                          {"en", "English", false},
                                                          {"en-orig", "English (Original)", true},
                                                          {"zh-Hans", "zh-Hans", true}}));
    EXPECT_EQ(info.language, "en") << "the original automatic track names the spoken language";

    const std::pair<const char*, std::optional<std::string>> languages[] = {
        {R"({"id":"a","language":"ar","automatic_captions":{"en-orig":[{}]}})", "ar"},
        {R"({"id":"a","language":null,"automatic_captions":{"de-orig":[{}]}})", "de"},
        {R"({"id":"a","language":"a b","automatic_captions":{"-orig":[{}]}})", nullopt},
        {R"({"id":"a","subtitles":"none","automatic_captions":[]})", nullopt},
    };
    for (const auto& [metadata, language] : languages) EXPECT_EQ(mapped(metadata).language, language) << metadata;
    EXPECT_TRUE(mapped(R"({"id":"a","subtitles":"none","automatic_captions":[]})").subtitles.empty());
}

TEST(VideoInfoFromMetadata, NeedsAStringId) {
    for (const char* metadata : {R"({"id":5})", R"({"id":null})", R"({"title":"t"})", R"({"id":""})", "[]", "\"x\""}) {
        const auto info = video_info_from_metadata(json::parse(metadata), "w");
        ASSERT_FALSE(info) << metadata;
        EXPECT_EQ(info.error(), make_error(errors::metadata_failed)) << metadata;
    }
}

}  // namespace
}  // namespace tovra
