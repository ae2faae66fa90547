/*
 * Small builders turn a few arguments into format objects, `listing` wraps those in one video's
 * metadata, and `cases` pairs each result with the choices expected from it. The builders fill in
 * ordinary values first and merge the caller's `extra` last, so a case spells out just what makes
 * its stream unusual. The storyboard and the two plain sound streams are shared constants, copied
 * into the listings that name them. Stream addresses point at the local machine, so none of them
 * leads to real media.
 */
#pragma once

// Listings shaped like the current YouTube extractor's `-J` output (its ids, `format_note`
// labels, `language_preference`, "-drc" and "-sr" ids, `dynamic_range`, `protocol`, storyboards),
// each with the streams every choice must fetch. The unit tests check TOVRA's pick against them;
// the real-engine tests hand the same listings to both engines with TOVRA's format arguments.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovra::test_support::listings {

using nlohmann::json;

// The cases fill this by position, so the order of the fields is part of how they are written; a
// new field belongs at the end, with a default.
struct Picture {
    const char* id;
    const char* vcodec;
    int width;
    int height;
    // Empty leaves `filesize` out of the format altogether, rather than writing a null or a zero.
    std::optional<std::uint64_t> size;
    // Starts as an object because a default json is null, and `update` throws when it is given
    // anything but an object.
    json extra = json::object();
};

// Two values are derived. The note takes the shorter side, so 1920 by 800 reads "800p" and 608 by
// 1080 reads "608p", which need not be the quality a case expects. The "vp" prefix covers both
// "vp9" and "vp09…" and gives webm; the avc1 and av01 codecs give mp4.
inline json picture(const Picture& p) {
    json format{{"format_id", p.id},    {"vcodec", p.vcodec},
                {"acodec", "none"},     {"width", p.width},
                {"height", p.height},   {"ext", std::string(p.vcodec).starts_with("vp") ? "webm" : "mp4"},
                {"protocol", "https"},  {"url", std::string("https://127.0.0.1:9/") + p.id},
                {"format_note", std::to_string(std::min(p.width, p.height)) + "p"}};
    if (p.size) format["filesize"] = *p.size;
    // Merged last so that `extra` wins over the values above: a protocol of "m3u8_native" replaces
    // "https", while a key such as `fps` is simply added.
    format.update(p.extra);
    return format;
}

// The stream is stereo unless `extra` replaces `audio_channels`, as the 5.1 dubs do with 6. With
// no picture in it, its total bitrate is its sound bitrate, so `abr` fills both keys.
inline json sound(const char* id, const char* acodec, std::optional<std::uint64_t> size, double abr,
                  json extra = json::object()) {
    json format{{"format_id", id},    {"vcodec", "none"},   {"acodec", acodec},
                {"abr", abr},         {"tbr", abr},         {"asr", 48000},
                {"audio_channels", 2}, {"protocol", "https"}, {"ext", std::string(acodec) == "opus" ? "webm" : "m4a"},
                {"url", std::string("https://127.0.0.1:9/") + id}};
    if (size) format["filesize"] = *size;
    format.update(extra);
    return format;
}

// A stream with picture and sound, as YouTube's HLS streams are.
inline json muxed(const char* id, const char* acodec, int width, int height, std::uint64_t size_approx, double tbr,
                  json extra = json::object()) {
    // The size goes under `filesize_approx` alone, and `tbr` covers picture and sound together:
    // there is no `filesize` or `abr` here for a pick to rely on.
    json format{{"format_id", id},       {"vcodec", "avc1.4d401f"}, {"acodec", acodec},
                {"width", width},        {"height", height},        {"tbr", tbr},
                {"filesize_approx", size_approx}, {"protocol", "m3u8_native"}, {"ext", "mp4"},
                {"url", std::string("https://127.0.0.1:9/") + id + ".m3u8"}};
    format.update(extra);
    return format;
}

// Keeps the formats in the order given, which matters to a case that puts twins in a chosen order.
// The id, title and duration are the same for every case, so cases differ in their formats alone.
inline json listing(std::vector<json> formats) {
    return {{"id", "aBc-12_xYz9"},
            {"title", "Listing"},
            {"extractor", "youtube"},
            {"extractor_key", "Youtube"},
            {"webpage_url", "https://www.youtube.com/watch?v=aBc-12_xYz9"},
            {"duration", 7200},
            {"formats", std::move(formats)}};
}

// Has a width and a height but "none" for both codecs, so code that looks at dimensions alone
// would mistake it for a 180-line picture.
inline const json storyboard{{"format_id", "sb0"},  {"vcodec", "none"}, {"acodec", "none"},  {"width", 320},
                             {"height", 180},        {"ext", "mhtml"},  {"protocol", "mhtml"},
                             {"format_note", "storyboard"}, {"url", "https://127.0.0.1:9/sb0"}};

// What each offered choice must fetch, in the order offered (the sound alone last, no quality).
struct Choice {
    // Empty for the sound alone, written `{}` in the cases.
    std::optional<int> quality;
    // The picture's id comes first, then the sound's; a muxed stream stands alone, as one id
    // brings both.
    std::vector<std::string> ids;
    bool upscaled = false;
};

// `choices` is the whole offer, so a quality left out of it is one that must not be offered for
// this listing.
struct Case {
    const char* name;
    json metadata;
    std::vector<Choice> choices;
};

// Where this stands beside `opus`, in the first case, it is the one expected, although the Opus
// stream has the higher bitrate.
inline const json aac = sound("140", "mp4a.40.2", 115'000'000, 129.5);
inline const json opus = sound("251", "opus", 120'000'000, 135.2);

// Builds the cases afresh on each call, so a caller may change its copy. Two patterns run through
// the expectations: 360 is offered even when the smallest picture is larger, and nothing above
// 1080 is offered even when the listing has it.
inline std::vector<Case> cases() {
    const json hdr{{"dynamic_range", "HDR10"}};
    const json fps60{{"fps", 60}};
    std::vector<Case> all;
    // Wide pictures count by their width: 1920 by 800 is expected as 1080 and 1280 by 534 as 720,
    // as a 16:9 picture that wide would be. H.264 is expected at 1080 although the VP9 and AV1
    // streams of the same dimensions are smaller files.
    all.push_back(
        {"cinema 2.40:1 with a 4K master",
         listing({storyboard, picture({"160", "avc1.4d400c", 256, 106, 9'000'000}),
                  picture({"134", "avc1.4d4015", 640, 266, 90'000'000}), picture({"135", "avc1.4d401e", 854, 356, 150'000'000}),
                  picture({"136", "avc1.4d401f", 1280, 534, 400'000'000}), picture({"137", "avc1.640028", 1920, 800, 1'900'000'000}),
                  picture({"243", "vp9", 640, 266, 80'000'000}), picture({"248", "vp9", 1920, 800, 1'200'000'000}),
                  picture({"271", "vp9", 2560, 1068, 3'550'000'000}), picture({"313", "vp9", 3840, 1600, 7'000'000'000}),
                  picture({"399", "av01.0.08M.08", 1920, 800, 1'000'000'000}), aac, opus}),
         {{360, {"134", "140"}}, {480, {"135", "140"}}, {720, {"136", "140"}}, {1080, {"137", "140"}}, {{}, {"140"}}}});
    // At 1920 by 810 the 60 fps stream 299 is expected over 137, though it is the larger file.
    // Stream 308 is exactly 1080 high but 2560 wide, so a pick by height alone would wrongly take
    // it for the 1080 choice.
    all.push_back(
        {"21:9 gameplay at 60 fps with a 1440",
         listing({picture({"134", "avc1.4d401e", 640, 270, 60'000'000}), picture({"135", "avc1.4d401e", 854, 360, 90'000'000}),
                  picture({"298", "avc1.4d4020", 1280, 540, 300'000'000, fps60}),
                  picture({"299", "avc1.64002a", 1920, 810, 750'000'000, fps60}),
                  picture({"137", "avc1.640028", 1920, 810, 500'000'000}),
                  picture({"303", "vp9", 1920, 810, 600'000'000, fps60}),
                  picture({"308", "vp9", 2560, 1080, 1'600'000'000, fps60}), aac}),
         {{360, {"134", "140"}}, {480, {"135", "140"}}, {720, {"298", "140"}}, {1080, {"299", "140"}}, {{}, {"140"}}}});
    // The original has the highest `language_preference`, 10 against 5 and -1, and must win over
    // dubs with a more favoured codec, more channels or a higher bitrate. With one 720 picture,
    // 360 fetches that same stream and 480 is not offered.
    all.push_back(
        {"the original only in Opus, a dub in AAC and another in 5.1",
         listing({picture({"136", "avc1.4d401f", 1280, 720, 300'000'000}),
                  sound("251-0", "opus", 60'000'000, 130,
                        {{"language", "en"}, {"language_preference", 10}, {"format_note", "English original, medium"}}),
                  sound("140-1", "mp4a.40.2", 58'000'000, 129,
                        {{"language", "es"}, {"language_preference", -1}, {"format_note", "Spanish, medium"}}),
                  sound("256-2", "mp4a.40.5", 90'000'000, 192,
                        {{"language", "de"}, {"language_preference", 5}, {"audio_channels", 6},
                         {"format_note", "German (default), medium, surround"}}),
                  sound("251-3", "opus", 61'000'000, 130,
                        {{"language", "ar"}, {"language_preference", -1}, {"format_note", "Arabic, medium"}})}),
         {{360, {"136", "251-0"}}, {720, {"136", "251-0"}}, {{}, {"251-0"}}}});
    // The DRC twin of 140 comes first and has the higher bitrate, 131 against 129, so neither
    // place nor bitrate may decide. The French dub has twice the bitrate but a lower language
    // preference.
    all.push_back(
        {"an original in stereo AAC beside a dub in 5.1 AAC, with DRC twins",
         listing({picture({"135", "avc1.4d401e", 854, 480, 100'000'000}),
                  sound("140-drc", "mp4a.40.2", 60'000'000, 131,
                        {{"language", "en"}, {"language_preference", 10}, {"quality", 2.5},
                         {"format_note", "English original, medium, DRC"}}),
                  sound("140", "mp4a.40.2", 59'000'000, 129,
                        {{"language", "en"}, {"language_preference", 10}, {"quality", 3},
                         {"format_note", "English original, medium"}}),
                  sound("141-1", "mp4a.40.2", 120'000'000, 256,
                        {{"language", "fr"}, {"language_preference", -1}, {"audio_channels", 6},
                         {"format_note", "French, high"}}),
                  sound("251-drc", "opus", 62'000'000, 140,
                        {{"language", "en"}, {"language_preference", 10}, {"format_note", "English original, DRC"}})}),
         {{360, {"135", "140"}}, {480, {"135", "140"}}, {{}, {"140"}}}});
    // Without H.264 at 1080 the pick moves to another codec, and must be 399, the one stream of
    // that size without a `dynamic_range` of HDR10.
    all.push_back(
        {"HDR in VP9.2 and AV1 beside SDR AV1, and no H.264 at 1080",
         listing({picture({"136", "avc1.4d401f", 1280, 720, 300'000'000}),
                  picture({"337", "vp09.02.51.10.01.09.16.09.00", 1920, 1080, 900'000'000, hdr}),
                  picture({"399", "av01.0.08M.08", 1920, 1080, 600'000'000}),
                  picture({"701", "av01.0.09M.10.0.110.09.16.09.0", 1920, 1080, 800'000'000, hdr}), aac}),
         {{360, {"136", "140"}}, {720, {"136", "140"}}, {1080, {"399", "140"}}, {{}, {"140"}}}});
    // Each choice is a single id. At 720 the 60 fps stream 300 is expected over 95. The sound
    // alone has to come out of a muxed stream too: 93 is the smallest with mp4a.40.2, while the
    // smaller 91 and 92 carry mp4a.40.5.
    all.push_back(
        {"a live archive that offers only muxed HLS",
         listing({muxed("91", "mp4a.40.5", 256, 144, 120'000'000, 290),
                  muxed("92", "mp4a.40.5", 426, 240, 250'000'000, 550),
                  muxed("93", "mp4a.40.2", 640, 360, 1'100'000'000, 1200),
                  muxed("94", "mp4a.40.2", 854, 480, 1'600'000'000, 1800),
                  muxed("95", "mp4a.40.2", 1280, 720, 2'900'000'000, 3200),
                  muxed("300", "mp4a.40.2", 1280, 720, 3'600'000'000, 4000, fps60),
                  muxed("301", "mp4a.40.2", 1920, 1080, 5'700'000'000, 6300, fps60)}),
         {{360, {"93"}}, {480, {"94"}}, {720, {"300"}}, {1080, {"301"}}, {{}, {"93"}}}});
    // Both premium streams carry a `source_preference` of 99, so ordering by that field would put
    // them ahead of 137. One is HLS and the other https, so leaving out HLS alone does not settle
    // it.
    all.push_back(
        {"premium and storyboards beside the ordinary streams",
         listing({storyboard,
                  json{{"format_id", "sb1"}, {"vcodec", "none"}, {"acodec", "none"}, {"width", 160}, {"height", 90},
                       {"ext", "mhtml"}, {"protocol", "mhtml"}, {"format_note", "storyboard"},
                       {"url", "https://127.0.0.1:9/sb1"}},
                  picture({"137", "avc1.640028", 1920, 1080, 700'000'000}),
                  picture({"616", "vp09.00.40.08", 1920, 1080, 1'300'000'000,
                           {{"protocol", "m3u8_native"}, {"source_preference", 99}, {"format_note", "1080p Premium"}}}),
                  picture({"356", "vp09.00.40.08", 1920, 1080, 1'100'000'000,
                           {{"source_preference", 99}, {"format_note", "1080p Premium"}}}),
                  aac}),
         {{360, {"137", "140"}}, {1080, {"137", "140"}}, {{}, {"140"}}}});
    // The https twin is second among the pictures but first among the sounds, so taking the first
    // or the last match fails on one of them.
    all.push_back(
        {"https and m3u8 twins of one stream",
         listing({picture({"136-hls", "avc1.4d401f", 1280, 720, 310'000'000, {{"protocol", "m3u8_native"}}}),
                  picture({"136-https", "avc1.4d401f", 1280, 720, 300'000'000}),
                  sound("140-https", "mp4a.40.2", 50'000'000, 129),
                  sound("140-hls", "mp4a.40.2", 52'000'000, 129, {{"protocol", "m3u8_native"}})}),
         {{360, {"136-https", "140-https"}}, {720, {"136-https", "140-https"}}, {{}, {"140-https"}}}});
    // A missing size must not cost a stream its place: 134 and 140 have none and are still
    // expected.
    all.push_back(
        {"streams whose size YouTube does not give",
         listing({picture({"134", "avc1.4d401e", 640, 360, std::nullopt}), picture({"136", "avc1.4d401f", 1280, 720, 300'000'000}),
                  sound("140", "mp4a.40.2", std::nullopt, 129)}),
         {{360, {"134", "140"}}, {720, {"136", "140"}}, {{}, {"140"}}}});
    // The real 480 picture exists only in VP9, so the 480 choice takes the larger H.264 upscale,
    // 137-sr, and is marked as upscaled. The upscales must not add 720 or 1080 choices. Their
    // notes replace the derived "720p" and "1080p".
    all.push_back(
        {"a 480 original that YouTube upscaled, H.264 only upscaled",
         listing({picture({"134", "avc1.4d401e", 640, 360, 50'000'000}),
                  picture({"244", "vp09.00.30.08", 854, 480, 80'000'000}),
                  picture({"136-sr", "avc1.4d401f", 1280, 720, 300'000'000, {{"format_note", "720p, AI-upscaled"}}}),
                  picture({"137-sr", "avc1.640028", 1920, 1080, 600'000'000, {{"format_note", "1080p, AI-upscaled"}}}),
                  aac}),
         {{360, {"134", "140"}}, {480, {"137-sr", "140"}, true}, {{}, {"140"}}}});
    // Two of these are 1080 high yet belong to different choices: 608 by 1080 is expected as 720,
    // the square one as 1080. Height alone therefore cannot name the quality.
    all.push_back(
        {"vertical, square and a narrow vertical",
         listing({picture({"134", "avc1.4d401e", 360, 640, 40'000'000}), picture({"136", "avc1.4d401f", 608, 1080, 150'000'000}),
                  picture({"137", "avc1.640028", 1080, 1080, 300'000'000}), aac}),
         {{360, {"134", "140"}}, {720, {"136", "140"}}, {1080, {"137", "140"}}, {{}, {"140"}}}});
    return all;
}

}  // namespace tovra::test_support::listings
