// Input that web-platform-tests cannot express: bytes that are not UTF-8.

#include <gtest/gtest.h>

#include "url/url.h"

namespace tovra::url {
namespace {

TEST(UrlRawBytes, IllFormedUtf8IsReadAsReplacementCharacters) {
    const std::string r = "%EF%BF%BD";
    EXPECT_EQ(parse_absolute("https://x/a\xFF" "b?\xC3#\xE2\x82").value().href(),
              "https://x/a" + r + "b?" + r + "#" + r);
    // An encoded lone surrogate is three ill-formed bytes, so three replacement characters.
    EXPECT_EQ(parse_absolute("https://x/\xED\xA0\x80").value().pathname(), "/" + r + r + r);
    EXPECT_EQ(parse_absolute("sc:\xC0\xAF").value().href(), "sc:" + r + r);
    // U+FFFD is not allowed in a domain.
    EXPECT_FALSE(parse_absolute("https://a\xFF.com/"));
    EXPECT_FALSE(parse_absolute("https://a%FF.com/"));
    EXPECT_EQ(parse_absolute("foo://a\xFF" "b/").value().host_text(), "a" + r + "b");
}

TEST(UrlRawBytes, NulIsDataNotAnEnd) {
    const std::string input("https://x/a\0b", 13);
    EXPECT_EQ(parse_absolute(input).value().pathname(), "/a%00b");
    EXPECT_FALSE(parse_absolute(std::string("https://a\0b/", 12)));
}

}  // namespace
}  // namespace tovra::url
