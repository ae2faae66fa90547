/*
 * Checks how parse_pasted_links splits one pasted text into pieces and sorts them into videos,
 * lists and invalid pieces, counting repeats apart. The tests go from a mixed paste to an empty
 * one and then to the size limits. The ASSERT lines stop a test before it reads a missing result
 * or an index out of range.
 */
#include "engine/link_list.h"

#include <string>

#include <gtest/gtest.h>

namespace tovra {
namespace {

const std::string a = "https://www.youtube.com/watch?v=aaaaaaaaaaa";
const std::string pl = "https://www.youtube.com/playlist?list=PLbbbbbbbbbbbbbbbb";

TEST(PastedLinks, EachPieceListedOnceInOrderWithTheInvalidOnesAndWhy) {
    // Tabs, new lines, a no-break space and an ideographic space all separate.
    const std::string text = " " + a + "\n\nhttps://youtu.be/ccccccccccc\t" + pl + "\xC2\xA0" +
                             "https://example.com/x\xE3\x80\x80not-a-link\r\n" +
                             "https://youtu.be/aaaaaaaaaaa?t=3 " + pl + "&si=x " +
                             "https://www.youtube.com/playlist?list=RDaaaaaaaaaaa " + a +
                             "&list=RDMM https://www.youtube.com/watch?v=ddddddddddd&list=PLbbbbbbbbbbbbbbbb\n";
    // The text holds ten pieces, and each ends in one place: 3 videos, 1 list, 3 invalid, 3
    // duplicates.
    const auto links = parse_pasted_links(text);
    ASSERT_TRUE(links);

    ASSERT_EQ(links->videos.size(), 3u);
    EXPECT_EQ(links->videos[0].url, a);
    // The first link to a decides: the later one with list=RDMM counts as a duplicate and does not
    // add its list here.
    EXPECT_EQ(links->videos[0].list, std::nullopt);
    EXPECT_EQ(links->videos[1].id, "ccccccccccc");
    EXPECT_EQ(links->videos[2].id, "ddddddddddd");
    // A list named inside a video link stays with that video. It is neither added to lists nor
    // counted as a duplicate of the same list pasted alone.
    EXPECT_EQ(links->videos[2].list, (ListLink{"PLbbbbbbbbbbbbbbbb", false}));

    ASSERT_EQ(links->lists.size(), 1u);
    EXPECT_EQ(links->lists[0].id, "PLbbbbbbbbbbbbbbbb");

    ASSERT_EQ(links->invalid.size(), 3u);
    EXPECT_EQ(links->invalid[0].text, "https://example.com/x");
    EXPECT_EQ(links->invalid[0].error, make_error(errors::invalid_url_host));
    EXPECT_EQ(links->invalid[1].text, "not-a-link");
    EXPECT_EQ(links->invalid[1].error.code, "invalid_url");
    EXPECT_EQ(links->invalid[2].error, make_error(errors::endless_mix));

    // The short link to a, the list again with another query, and a carrying a mix.
    EXPECT_EQ(links->duplicates, 3u);
}

TEST(PastedLinks, NothingButWhiteSpaceIsNoLink) {
    // The three bytes are U+2028, the line separator. A blank paste is a success with nothing in
    // it, so a caller has to look at the members.
    const auto links = parse_pasted_links(" \n\t\xE2\x80\xA8 ");
    ASSERT_TRUE(links);
    EXPECT_TRUE(links->videos.empty() && links->lists.empty() && links->invalid.empty());
}

TEST(PastedLinks, HostilePastesAreRefusedWholeOrEchoedShort) {
    std::string many;
    // The <= makes one piece more than the limit. Repeats of the same text count too.
    for (std::size_t i = 0; i <= pasted_link_limit; ++i) many += "x ";
    const auto too_many = parse_pasted_links(many);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().code, "too_many_links");
    EXPECT_TRUE(parse_pasted_links(many.substr(2)));  // exactly the limit

    // A single piece, so only the length in bytes can refuse it, with the same code as too many
    // pieces.
    const auto too_long = parse_pasted_links(std::string(pasted_text_limit + 1, 'a'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().code, "too_many_links");

    // One long piece of Arabic letters and invalid bytes: echoed cut on a character, valid UTF-8.
    std::string piece = "\xFF";
    for (int i = 0; i < 400; ++i) piece += "\xD8\xB9";
    const auto one = parse_pasted_links(piece);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->invalid.size(), 1u);
    const std::string& echo = one->invalid[0].text;
    // The 3 is the ellipsis, three bytes in UTF-8, which may come on top of the limit.
    EXPECT_LE(echo.size(), echoed_text_limit + 3);
    EXPECT_TRUE(echo.starts_with("\xEF\xBF\xBD\xD8\xB9"));
    // A cut inside a letter would leave a lone \xD8 before the ellipsis.
    EXPECT_TRUE(echo.ends_with("\xD8\xB9\xE2\x80\xA6")) << echo;
}

}  // namespace
}  // namespace tovra
