/*
 * Pins both directions of the JSON contract with the page. Requests start from one valid object,
 * are changed in one respect and go through decode_download_request, which must either fill in
 * defaults or refuse with a text naming the member. Records going out are passed to to_json and
 * compared mostly as dumped text, so member names, order and nulls are all fixed. Large integers,
 * non-finite numbers and quoted text get their own cases because they are easily altered on the
 * way.
 */
#include "shell/contract.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/app_error.h"

namespace tovra {
namespace {

using nlohmann::json;

// Returns a new object per call, so a case can change or erase members without affecting the next.
// It holds just the five members a video request cannot do without.
json valid_request() {
    return json::parse(R"({"url":"https://youtu.be/abcdefg","title":"T","videoId":"abcdefg","quality":720,
                          "outputDir":"/tmp"})");
}

TEST(DecodeDownloadRequest, AcceptsTheContractShape) {
    auto with_extra = valid_request();
    // A member the decoder does not know is ignored, so a page that sends more than this side
    // understands still gets its download.
    with_extra["addedLater"] = true;
    const auto request = decode_download_request(with_extra);
    ASSERT_TRUE(request) << request.error();
    // Comparing the whole record also fixes what omitted members become: no size estimate, no
    // browser, a video rather than sound alone, metadata embedded and no subtitles.
    EXPECT_EQ(*request, (DownloadRequest{"https://youtu.be/abcdefg", "T", "abcdefg", 720, "/tmp", std::nullopt,
                                         std::nullopt, false, {}, true, {}}));

    auto numbered = valid_request();
    numbered["fileNumber"] = 7;
    numbered["fileCount"] = 120;
    EXPECT_EQ(decode_download_request(numbered)->file_number, 7u);
    EXPECT_EQ(decode_download_request(numbered)->file_count, 120u);
    EXPECT_EQ(request->file_number, std::nullopt);

    auto with_null_estimate = valid_request();
    with_null_estimate["estimatedBytes"] = nullptr;
    // Equality with the first request shows that null and a missing member give the same result,
    // not just the same estimate.
    EXPECT_EQ(*decode_download_request(with_null_estimate), *request);

    auto largest = valid_request();
    // The largest 64-bit value, 18446744073709551615, has no exact double; going through one would
    // round it to 2^64. The estimate therefore has to stay an integer all the way.
    largest["estimatedBytes"] = std::numeric_limits<std::uint64_t>::max();
    // 65535 is still accepted as a quality, while the refusals below include 70000.
    largest["quality"] = 65535;
    EXPECT_EQ(decode_download_request(largest)->estimated_bytes, std::numeric_limits<std::uint64_t>::max());

    // Absent and null both read no browser; any text is taken as it is and judged by the job.
    auto with_null_browser = valid_request();
    with_null_browser["signInBrowser"] = nullptr;
    EXPECT_EQ(decode_download_request(with_null_browser)->sign_in_browser, std::nullopt);
    for (const char* name : {"firefox", "", "no such browser"}) {
        auto with_browser = valid_request();
        with_browser["signInBrowser"] = name;
        // The empty text is kept as a value of its own and must not turn into an absent browser.
        EXPECT_EQ(decode_download_request(with_browser)->sign_in_browser, name);
    }

    // The extras: metadata unless it is switched off, the tracks as given.
    EXPECT_TRUE(request->embed_metadata);
    auto extras = valid_request();
    extras["embedMetadata"] = false;
    // A track without automatic and one with null both decode to false. The middle field of the
    // expected tracks stays empty, as the request gives only a language and the automatic flag.
    // Hyphen and underscore are both allowed inside a language key.
    extras["subtitles"] = json::parse(R"([{"lang":"ar"},{"lang":"en-US","automatic":true},{"lang":"zh_Hans","automatic":null}])");
    const auto with_extras = decode_download_request(extras);
    ASSERT_TRUE(with_extras) << with_extras.error();
    EXPECT_FALSE(with_extras->embed_metadata);
    EXPECT_EQ(with_extras->subtitles, (std::vector<SubtitleTrack>{{"ar", "", false}, {"en-US", "", true},
                                                                  {"zh_Hans", "", false}}));
    // For these two members null means the default, which differs: an empty list for the tracks,
    // but true for the metadata.
    extras["subtitles"] = nullptr;
    extras["embedMetadata"] = nullptr;
    EXPECT_TRUE(decode_download_request(extras)->subtitles.empty());
    EXPECT_TRUE(decode_download_request(extras)->embed_metadata);

    // Absent, null and false all mean a video.
    for (const json& value : {json(nullptr), json(false), json(true)}) {
        auto sound = valid_request();
        sound["audioOnly"] = value;
        // A JSON null or false compares unequal to true, so one expression gives the expected
        // result for the three values.
        EXPECT_EQ(decode_download_request(sound)->audio_only, value == true) << value.dump();
    }

    // The sound alone needs no quality; a picture still does (RefusesWrongTypesAndRanges).
    auto sound = valid_request();
    // Erasing quality alone would make the request invalid; together with audioOnly it is
    // accepted. The decoder thus has to know audioOnly before it can judge a missing quality.
    sound.erase("quality");
    sound["audioOnly"] = true;
    ASSERT_TRUE(decode_download_request(sound)) << decode_download_request(sound).error();
    EXPECT_TRUE(decode_download_request(sound)->audio_only);

    // The preview's streams, as YouTube names them; absent and null both leave the pick to yt-dlp.
    for (const json& ids : {json::array({"137", "140"}), json::array({"251-drc"}), json::array({"hls-1080p_60", "616-sr"}),
                            json::array(), json(nullptr)}) {
        auto chosen = valid_request();
        chosen["formatIds"] = ids;
        const auto decoded = decode_download_request(chosen);
        ASSERT_TRUE(decoded) << ids.dump() << " " << decoded.error();
        // Turning the decoded ids back into JSON checks their order as well as their text. Null
        // has no list to compare with, so it is expected as an empty array.
        EXPECT_EQ(json(decoded->format_ids), ids.is_null() ? json::array() : ids);
    }
}

TEST(DecodeDownloadRequest, RefusesWrongTypesAndRanges) {
    // Every row replaces or adds one member of a request that is otherwise valid, so the refusal
    // can only come from that value. The JSON type counts and not just the number: 720.0 is
    // refused although 720 is accepted. Sizes are bounded too: three format ids, an id of 65
    // characters, a language of 36 and a list of 17 tracks are refused.
    const std::pair<const char*, json> refused[] = {
        {"quality", 720.5},  {"quality", 720.0},   {"quality", -1},        {"quality", 70000},
        {"quality", "720"},  {"quality", nullptr}, {"estimatedBytes", -5}, {"estimatedBytes", 1.5},
        {"estimatedBytes", "9"}, {"url", nullptr}, {"title", 3},           {"videoId", json::array()},
        {"outputDir", false}, {"signInBrowser", 1}, {"signInBrowser", json::array({"firefox"})},
        {"signInBrowser", false}, {"audioOnly", 1}, {"audioOnly", "true"},
        // Anything yt-dlp would read as its own format syntax, or more than a picture and a sound.
        {"formatIds", "137+140"}, {"formatIds", json::array({"137+140"})}, {"formatIds", json::array({"b/137"})},
        {"formatIds", json::array({"bv*[height<=720]"})}, {"formatIds", json::array({"137,140"})},
        {"formatIds", json::array({""})}, {"formatIds", json::array({137})}, {"formatIds", json::array({"1", "2", "3"})},
        {"formatIds", json::array({std::string(65, '1')})}, {"formatIds", json::array({"13 7"})},
        {"embedMetadata", 0}, {"embedMetadata", "false"}, {"subtitles", "ar"}, {"subtitles", json::array({"ar"})},
        {"subtitles", json::parse(R"([{"automatic":true}])")}, {"subtitles", json::parse(R"([{"lang":7}])")},
        {"subtitles", json::parse(R"([{"lang":"ar","automatic":"yes"}])")},
        // Whatever would reach yt-dlp's language list as more than one plain key.
        {"subtitles", json::parse(R"([{"lang":"ar,en"}])")}, {"subtitles", json::parse(R"([{"lang":"-ar"}])")},
        {"subtitles", json::parse(R"([{"lang":".*"}])")}, {"subtitles", json::parse(R"([{"lang":"%(title)s"}])")},
        {"subtitles", json::parse(R"([{"lang":""}])")}, {"subtitles", json::array({json::object({{"lang", "a b"}})})},
        {"subtitles", json::array({json::object({{"lang", std::string(36, 'a')}})})},
        {"subtitles", json(std::vector<json>(17, json::object({{"lang", "ar"}})))},
        // A list's place starts at 1 and stays within five digits, as does its length.
        {"fileNumber", 0}, {"fileNumber", 100000}, {"fileNumber", 1.5}, {"fileNumber", "1"}, {"fileNumber", -1},
        {"fileCount", -1}, {"fileCount", 100000}, {"fileCount", "3"},
    };
    for (const auto& [member, value] : refused) {
        auto request = valid_request();
        request[member] = value;
        const auto decoded = decode_download_request(request);
        ASSERT_FALSE(decoded) << member << " = " << value.dump();
        // The refusal must contain the member's JSON name, so a message that only says the request
        // is invalid fails here.
        EXPECT_NE(decoded.error().find(member), std::string::npos) << decoded.error();
    }
    // 2^64 no longer fits an unsigned integer and arrives as a float.
    auto too_large = valid_request();
    too_large["estimatedBytes"] = json::parse("18446744073709551616");
    EXPECT_FALSE(decode_download_request(too_large));

    // quality belongs to the required members here because the request does not ask for sound
    // alone.
    for (const char* member : {"url", "title", "videoId", "quality", "outputDir"}) {
        auto request = valid_request();
        request.erase(member);
        EXPECT_FALSE(decode_download_request(request)) << member;
    }
    // An array has no members to look up, so the decoder has to refuse it before reading any.
    EXPECT_FALSE(decode_download_request(json::array()));
}

// The dumps fix the order of the members. A plain nlohmann::json sorts its keys and would put
// channel before id, so to_json has to return a type that keeps insertion order. Empty optionals
// are written as null and empty lists as [], and neither is left out.
TEST(RecordJson, WritesEveryMemberInOrderWithNulls) {
    EXPECT_EQ(to_json(VideoInfo{"id1", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "https://x", {}, {}, std::nullopt})
                  .dump(),
              R"({"id":"id1","title":"","channel":null,"duration":null,"thumbnail":null,"filesizeApprox":null,)"
              R"("webpageUrl":"https://x","choices":[],"subtitles":[],"language":null,"list":null})");
    // Covers the filled-in record: the largest 64-bit size must come out digit for digit, the
    // sound-only choice has a null quality, and quotes in a subtitle name are escaped.
    EXPECT_EQ(to_json(VideoInfo{"i", "t", "c", 12.5, "https://i.ytimg.com/a.jpg", 18446744073709551615ULL, "w",
                                {{1080, false, 18446744073709551615ULL, {"137", "140"}, false},
                                 {360, false, std::nullopt, {"134-sr", "140"}, true},
                                 {std::nullopt, true, 5, {"140"}, false}},
                                {{"ar", "Arabic", false}, {"en-US", "English \"US\"", true}},
                                "en"})
                  .dump(),
              R"({"id":"i","title":"t","channel":"c","duration":12.5,"thumbnail":"https://i.ytimg.com/a.jpg",)"
              R"("filesizeApprox":18446744073709551615,"webpageUrl":"w","choices":[)"
              R"({"quality":1080,"audioOnly":false,"estimatedBytes":18446744073709551615,"formatIds":["137","140"],)"
              R"("upscaled":false},)"
              R"({"quality":360,"audioOnly":false,"estimatedBytes":null,"formatIds":["134-sr","140"],"upscaled":true},)"
              R"({"quality":null,"audioOnly":true,"estimatedBytes":5,"formatIds":["140"],"upscaled":false}],)"
              R"("subtitles":[{"lang":"ar","name":"Arabic","automatic":false},)"
              R"({"lang":"en-US","name":"English \"US\"","automatic":true}],"language":"en","list":null})");
    // JSON has no infinity, so a percentage that is not finite is written as null, like the
    // members without a value.
    EXPECT_EQ(to_json(DownloadProgress{"merging", std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, "m"})
                  .dump(),
              R"({"stage":"merging","percent":null,"downloaded":null,"total":null,"speed":null,"eta":null,"message":"m"})");
    // Looks at the value and not at dumped text: nlohmann dumps a NaN number as null too, but the
    // number would not equal nullptr. The writer itself has to replace it.
    EXPECT_EQ(to_json(VideoInfo{"i", "t", std::nullopt, std::numeric_limits<double>::quiet_NaN(), std::nullopt,
                                std::nullopt, "w", {}, {}, std::nullopt})["duration"],
              nullptr);
    EXPECT_EQ(to_json(AppStatus{"/home/u/Downloads", "2023.03.04", "1.0.0", 1000, {}}).dump(),
              R"({"downloadDir":"/home/u/Downloads","engineVersion":"2023.03.04","appVersion":"1.0.0",)"
              R"("engineAgeDays":1000,"signInBrowsers":[]})");
    // An engine version without a known age gives a null engineAgeDays, whereas the dated one
    // above gives a number. The browsers keep the order they were given in.
    EXPECT_EQ(to_json(AppStatus{"/d", "nightly", "1.0.0", std::nullopt, {"firefox", "chrome"}}).dump(),
              R"({"downloadDir":"/d","engineVersion":"nightly","appVersion":"1.0.0","engineAgeDays":null,)"
              R"("signInBrowsers":["firefox","chrome"]})");
    EXPECT_EQ(to_json(EngineUpdateProgress{"downloading", 512, std::nullopt}).dump(),
              R"({"stage":"downloading","downloaded":512,"total":null})");
    EXPECT_EQ(to_json(AutomaticUpdate{"installed", "2026.01.01"}).dump(),
              R"({"outcome":"installed","version":"2026.01.01"})");
    EXPECT_EQ(to_json(DownloadResult{"/a b.mp4", {}, false}).dump(),
              R"({"filePath":"/a b.mp4","missingSubtitles":[],"missingCover":false})");
    // Missing subtitles and a missing cover are reported beside the file path, so the result still
    // describes a finished file.
    EXPECT_EQ(to_json(DownloadResult{"/a.mp4", {"ar", "en-US"}, true}).dump(),
              R"({"filePath":"/a.mp4","missingSubtitles":["ar","en-US"],"missingCover":true})");
}

TEST(AppErrorJson, DetailsAlwaysPresent) {
    EXPECT_EQ(to_json(make_error(errors::cancelled)).dump(),
              R"({"code":"cancelled","message":"ألغى المستخدم العملية.","details":null})");
    // Holds a line break, quotes and a backslash, which JSON must escape. Parsing the dump back
    // checks that they survive without tying the test to one way of escaping.
    const std::string details = "line 1\nsaid \"no\" \\ here";
    const auto written = to_json(make_error(errors::download_failed, details)).dump();
    EXPECT_EQ(json::parse(written)["details"], details);
    // Empty details differ from none: the first is written as "", the second as null.
    EXPECT_EQ(to_json(make_error(errors::download_failed, ""))["details"], "") << "empty details stay a string";
}

TEST(RecordJson, ListsAndPastedLinks) {
    VideoInfo carrying{"i", "t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "w", {}, {}, std::nullopt,
                       CarriedList{"RDi", "endless_mix", "m"}};
    // The code and message, held as two optional members of the record, are written as one error
    // object. When both are empty, as in the next case, error itself is null.
    EXPECT_EQ(to_json(carrying)["list"].dump(), R"({"id":"RDi","error":{"code":"endless_mix","message":"m"}})");
    carrying.list = CarriedList{"PLx", std::nullopt, std::nullopt};
    EXPECT_EQ(to_json(carrying)["list"].dump(), R"({"id":"PLx","error":null})");

    // The count of 7 is written as given and not derived from the entries, of which only two are
    // added below.
    PlaylistInfo list{"PLx", "L", std::nullopt, 7, {}, 2, 1, true, "https://www.youtube.com/playlist?list=PLx"};
    list.entries.push_back({"aaaaaaaaaaa", "A", 61.5, true, std::nullopt, "https://www.youtube.com/watch?v=aaaaaaaaaaa"});
    // Combines an infinite duration, which must become null, with an unavailable entry that
    // carries its reason.
    list.entries.push_back({"bbbbbbbbbbb", "B", std::numeric_limits<double>::infinity(), false, "private", "u"});
    EXPECT_EQ(to_json(list).dump(),
              R"({"id":"PLx","title":"L","channel":null,"count":7,"entries":[)"
              R"({"id":"aaaaaaaaaaa","title":"A","duration":61.5,"available":true,"reason":null,)"
              R"("url":"https://www.youtube.com/watch?v=aaaaaaaaaaa"},)"
              R"({"id":"bbbbbbbbbbb","title":"B","duration":null,"available":false,"reason":"private","url":"u"}],)"
              R"("withoutId":2,"duplicates":1,"truncated":true,"webpageUrl":"https://www.youtube.com/playlist?list=PLx"})");

    PastedLinks pasted;
    pasted.videos.push_back({"v", "aaaaaaaaaaa", ListLink{"RDx", true}});
    pasted.videos.push_back({"w", "bbbbbbbbbbb", std::nullopt});
    pasted.lists.push_back({"l", "PLx"});
    // Refused text is kept beside a complete error object, so its details member appears as null
    // here too.
    pasted.invalid.push_back({"x", make_error(errors::invalid_url_host)});
    pasted.duplicates = 3;
    // The message is taken from the constant, so rewording it does not break this test. It is
    // inserted without escaping, so the comparison works only while the message holds no quotes,
    // backslashes or control characters.
    EXPECT_EQ(to_json(pasted).dump(),
              R"({"videos":[{"url":"v","id":"aaaaaaaaaaa","list":{"id":"RDx","endlessMix":true}},)"
              R"({"url":"w","id":"bbbbbbbbbbb","list":null}],"lists":[{"url":"l","id":"PLx"}],)"
              R"("invalid":[{"text":"x","error":{"code":"invalid_url","message":")" +
                  std::string(errors::invalid_url_host.message) + R"(","details":null}}],"duplicates":3})");
}

}  // namespace
}  // namespace tovra
