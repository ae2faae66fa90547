#include "engine/video_url.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/text.h"
#include "url/url.h"

namespace tovra {
namespace {

enum class Outcome { ok, malformed, protocol, host, no_id };

struct Case {
    std::string input;
    Outcome outcome;
    std::string link = {};  // the returned link, for Outcome::ok
};

const std::string id = "dQw4w9WgXcQ";
const std::string watch = "https://www.youtube.com/watch?v=" + id;

const Case cases[] = {
    // Accepted, and normalised.
    {watch, Outcome::ok, watch},
    {" \t\r\n" + watch + "\n \t", Outcome::ok, watch},
    {"\xC2\xA0\xE3\x80\x80" + watch + "\xE2\x80\xA8\xC2\x85", Outcome::ok, watch},  // NBSP, ideographic space, LS, NEL
    {"HTTPS://WWW.YOUTUBE.COM/watch?v=" + id, Outcome::ok, watch},
    {"HTTP://YouTu.Be/" + id, Outcome::ok, "http://youtu.be/" + id},
    {"https://youtube.com/watch?v=" + id, Outcome::ok, "https://youtube.com/watch?v=" + id},
    {"https://m.youtube.com/watch?v=" + id, Outcome::ok, "https://m.youtube.com/watch?v=" + id},
    {"https://www.youtube.com:443/watch?v=" + id, Outcome::ok, watch},
    {"http://youtube.com:80/embed/" + id, Outcome::ok, "http://youtube.com/embed/" + id},
    {"https://www.youtube.com/shorts/" + id, Outcome::ok, "https://www.youtube.com/shorts/" + id},
    {"https://www.youtube.com/live/" + id + "/chat", Outcome::ok, "https://www.youtube.com/live/" + id + "/chat"},
    {"https:\\\\youtu.be\\" + id, Outcome::ok, "https://youtu.be/" + id},
    {"https://youtu.be/abc_-9", Outcome::ok, "https://youtu.be/abc_-9"},
    {"https://youtu.be/" + std::string(32, 'Z'), Outcome::ok, "https://youtu.be/" + std::string(32, 'Z')},
    {watch + "&t=42s&list=PL0123", Outcome::ok, watch + "&t=42s&list=PL0123"},
    {"https://youtu.be/" + id + "?si=x y#t=1m", Outcome::ok, "https://youtu.be/" + id + "?si=x%20y#t=1m"},
    {watch + "#comments", Outcome::ok, watch + "#comments"},
    // The id is read from the decoded query, but the link keeps the escape.
    {"https://www.youtube.com/watch?v=%64Qw4w9WgXcQ", Outcome::ok, "https://www.youtube.com/watch?v=%64Qw4w9WgXcQ"},
    {"https://www.youtube.com/watch?feature=share&v=" + id + "&v=x", Outcome::ok,
     "https://www.youtube.com/watch?feature=share&v=" + id + "&v=x"},
    {"https://\xEF\xBD\x99outube.com/watch?v=" + id, Outcome::ok, "https://youtube.com/watch?v=" + id},  // full-width y
    {"https://@youtube.com/watch?v=" + id, Outcome::ok, "https://youtube.com/watch?v=" + id},

    // Not an absolute link.
    {"www.youtube.com/watch?v=" + id, Outcome::malformed},
    {"", Outcome::malformed},
    {" \n ", Outcome::malformed},
    {"https://you tube.com/watch?v=" + id, Outcome::malformed},
    {"https://youtube.com:99999/watch?v=" + id, Outcome::malformed},
    {"https://youtube.com:44x/watch?v=" + id, Outcome::malformed},
    {"https://[::1/watch", Outcome::malformed},
    {"https://user@/watch", Outcome::malformed},

    // Scheme, credentials, port.
    {"ftp://youtube.com/watch?v=" + id, Outcome::protocol},
    {"javascript:alert(1)", Outcome::protocol},
    {"file:///watch?v=" + id, Outcome::protocol},
    {"https://user@www.youtube.com/watch?v=" + id, Outcome::protocol},
    {"https://user:secret@www.youtube.com/watch?v=" + id, Outcome::protocol},
    {"https://:secret@www.youtube.com/watch?v=" + id, Outcome::protocol},
    {"https://www.youtube.com:8080/watch?v=" + id, Outcome::protocol},
    {"http://www.youtube.com:443/watch?v=" + id, Outcome::protocol},
    {"ftp://music.youtube.com/", Outcome::protocol},  // the scheme is checked before the host

    // Hosts.
    {"https://music.youtube.com/watch?v=" + id, Outcome::host},
    {"https://www.youtu.be/" + id, Outcome::host},
    {"https://youtube.com./watch?v=" + id, Outcome::host},
    {"https://142.250.74.78/watch?v=" + id, Outcome::host},
    {"https://[2a00:1450::1]/watch?v=" + id, Outcome::host},
    {"https://notyoutube.com/watch?v=" + id, Outcome::host},
    {"https://youtube.com.example/watch?v=" + id, Outcome::host},
    {"https://www.youtube.co/watch?v=" + id, Outcome::host},
    {"https://music.youtube.com/shorts", Outcome::host},  // the host is checked before the id

    // Ids.
    {"https://www.youtube.com/watch/?v=" + id, Outcome::no_id},
    {"https://www.youtube.com/watch", Outcome::no_id},
    {"https://www.youtube.com/watch?v=", Outcome::no_id},
    {"https://www.youtube.com/watch?list=PL0123&t=4", Outcome::no_id},
    {"https://www.youtube.com/watch?V=" + id, Outcome::no_id},
    {"https://www.youtube.com/watch?v=x&v=" + id, Outcome::no_id},  // only the first v counts
    {"https://www.youtube.com/watch?v=dQw4w9+WgXcQ", Outcome::no_id},  // "+" is a space
    {"https://www.youtube.com/watch?v=dQw4w9%2BWgXcQ", Outcome::no_id},
    {"https://www.youtube.com/WATCH?v=" + id, Outcome::no_id},
    {"https://www.youtube.com/shorts", Outcome::no_id},
    {"https://www.youtube.com/shorts/", Outcome::no_id},
    {"https://www.youtube.com/Shorts/" + id, Outcome::no_id},
    {"https://www.youtube.com/v/" + id, Outcome::no_id},
    {"https://www.youtube.com/", Outcome::no_id},
    {"https://youtu.be", Outcome::no_id},
    {"https://youtu.be/", Outcome::no_id},
    {"https://youtu.be/abcde", Outcome::no_id},
    {"https://youtu.be/" + std::string(33, 'Z'), Outcome::no_id},
    {"https://youtu.be/dQw4w9.WgXcQ", Outcome::no_id},
    {"https://youtu.be/%64Qw4w9WgXcQ", Outcome::no_id},  // the short link's id is not decoded
    {"https://youtu.be/dQw4w9 WgXcQ", Outcome::no_id},
};

std::optional<AppError> expected_error(const Case& c) {
    switch (c.outcome) {
    case Outcome::ok:
        return std::nullopt;
    case Outcome::malformed: {
        // The details are the parser's own description of the failure.
        const auto parsed = url::parse_absolute(text::trim_white_space(c.input));
        EXPECT_FALSE(parsed) << c.input;
        return make_error(errors::invalid_url_malformed, parsed ? std::string() : parsed.error());
    }
    case Outcome::protocol:
        return make_error(errors::invalid_url_protocol);
    case Outcome::host:
        return make_error(errors::invalid_url_host);
    case Outcome::no_id:
        return make_error(errors::invalid_url_no_video_id);
    }
    return std::nullopt;
}

TEST(VideoUrlValidation, EveryOutcomeWithItsMessageAndDetails) {
    for (const Case& c : cases) {
        const auto result = validate_video_url(c.input);
        const std::optional<AppError> error = expected_error(c);
        if (!error) {
            ASSERT_TRUE(result) << c.input << ": " << result.error().message;
            EXPECT_EQ(*result, c.link) << c.input;
            continue;
        }
        ASSERT_FALSE(result) << c.input << " was accepted as " << *result;
        EXPECT_EQ(result.error(), *error) << c.input;
        EXPECT_EQ(result.error().code, "invalid_url");
        if (c.outcome == Outcome::malformed) {
            ASSERT_TRUE(result.error().details) << c.input;
            EXPECT_FALSE(result.error().details->empty()) << c.input;
        } else {
            EXPECT_FALSE(result.error().details) << c.input;
        }
    }
}

// What a link names: a video, the list it carries, or a list alone.
struct KindCase {
    std::string input;
    std::optional<LinkKind> kind;  // none: refused with `error`
    std::string video_id = {};
    std::optional<ListLink> list = {};
    CatalogueEntry error = errors::invalid_url_no_list_id;
};

TEST(YouTubeLinkKinds, VideosListsAndMixes) {
    const std::string pl = "PLrAXtmErZgOeiKm4sgNOknGvNjby9efdf";
    const KindCase cases[] = {
        {watch, LinkKind::video, id},
        {watch + "&list=" + pl + "&index=3", LinkKind::video, id, ListLink{pl, false}},
        {"https://youtu.be/" + id + "?list=" + pl, LinkKind::video, id, ListLink{pl, false}},
        {"https://www.youtube.com/embed/" + id + "?list=" + pl, LinkKind::video, id, ListLink{pl, false}},
        // A list id the video cannot carry leaves the video alone.
        {watch + "&list=a%2Fb", LinkKind::video, id},
        {watch + "&list=P", LinkKind::video, id},
        // Mixes: the video stays, the list is marked endless; an album's radio list is not a mix.
        {watch + "&list=RD" + id, LinkKind::video, id, ListLink{"RD" + id, true}},
        {watch + "&list=RDMM", LinkKind::video, id, ListLink{"RDMM", true}},
        {watch + "&list=RDCLAK5uy_kmPRjHDECIcuVwnKsx2Ng7fyNgFKWNJFs", LinkKind::video, id,
         ListLink{"RDCLAK5uy_kmPRjHDECIcuVwnKsx2Ng7fyNgFKWNJFs", false}},
        // Playlist pages on every host that serves them.
        {"https://www.youtube.com/playlist?list=" + pl, LinkKind::playlist, "", ListLink{pl, false}},
        {"https://youtube.com/playlist?list=" + pl, LinkKind::playlist, "", ListLink{pl, false}},
        {"https://m.youtube.com/playlist?feature=share&list=" + pl, LinkKind::playlist, "", ListLink{pl, false}},
        {"HTTPS://MUSIC.YOUTUBE.COM/playlist?list=OLAK5uy_k2h2j", LinkKind::playlist, "",
         ListLink{"OLAK5uy_k2h2j", false}},
        {"https://www.youtube.com/playlist?list=WL", LinkKind::playlist, "", ListLink{"WL", false}},
        {"https://www.youtube.com/playlist?list=RD" + id, LinkKind::playlist, "", ListLink{"RD" + id, true}},
        // Refused.
        {"https://www.youtube.com/playlist", std::nullopt},
        {"https://www.youtube.com/playlist?list=", std::nullopt},
        {"https://www.youtube.com/playlist?list=" + std::string(65, 'L'), std::nullopt},
        {"https://www.youtube.com/playlist?list=PL%20x", std::nullopt},
        {"https://youtu.be/?list=" + pl, std::nullopt, "", std::nullopt, errors::invalid_url_no_video_id},
        {"https://music.youtube.com/watch?v=" + id + "&list=" + pl, std::nullopt, "", std::nullopt,
         errors::invalid_url_host},
        {"https://www.youtube.com/@channel/videos", std::nullopt, "", std::nullopt, errors::invalid_url_no_video_id},
        {"https://www.youtube.com:8080/playlist?list=" + pl, std::nullopt, "", std::nullopt,
         errors::invalid_url_protocol},
    };
    for (const KindCase& c : cases) {
        const auto link = classify_youtube_link(c.input);
        if (!c.kind) {
            ASSERT_FALSE(link) << c.input;
            EXPECT_EQ(link.error(), make_error(c.error)) << c.input;
            continue;
        }
        ASSERT_TRUE(link) << c.input << ": " << link.error().message;
        EXPECT_EQ(link->kind, *c.kind) << c.input;
        EXPECT_EQ(link->video_id, c.video_id) << c.input;
        EXPECT_EQ(link->list, c.list) << c.input;
        // A video link answers get_video_info as before; a playlist link names no video.
        const auto video = validate_video_url(c.input);
        EXPECT_EQ(video.has_value(), *c.kind == LinkKind::video) << c.input;
        if (video) {
            EXPECT_EQ(*video, link->url) << c.input;
        }
    }
}

TEST(VideoId, LengthAndAlphabet) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},        {"abcde", false},  {"abcdef", true},   {std::string(32, '9'), true},
        {std::string(33, '9'), false},         {"AZaz09_-", true}, {"abc.def", false},
        {"abc%2Fdef", false}, {"abc def", false}, {"abcd\xC3\xA9" "f", false},
    };
    for (const auto& [candidate, valid] : cases) EXPECT_EQ(is_valid_video_id(candidate), valid) << candidate;
}

}  // namespace
}  // namespace tovra
