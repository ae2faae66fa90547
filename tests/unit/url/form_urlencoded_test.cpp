/*
 * Runs a table of query strings through parse_form_urlencoded and compares the resulting name and
 * value pairs as a vector, so order and repeated names count too.
 */
#include "url/form_urlencoded.h"

#include <gtest/gtest.h>

namespace tovra::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(UrlFormUrlencoded, SplitsDecodesAndKeepsOrder) {
    // The UTF-8 bytes of U+FFFD. 0xFF and a 0xC3 with nothing after it are separate errors, hence
    // two of them for x=%FF%C3.
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, Pairs> cases[] = {
        {"", {}},
        {"v=abc&t=42s", {{"v", "abc"}, {"t", "42s"}}},
        {"&&v&=x&", {{"v", ""}, {"", "x"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"v=x&v=y", {{"v", "x"}, {"v", "y"}}},
        {"q=a+b%2B%20c", {{"q", "a b+ c"}}},
        {"%76=%64Q", {{"v", "dQ"}}},
        {"p=%zz%4", {{"p", "%zz%4"}}},
        {"%EF%BB%BFv=1", {{"v", "1"}}},  // a byte order mark at the start of a name is dropped
        {"x=%FF%C3", {{"x", r + r}}},
        {"x=%D8%B9", {{"x", "\xD8\xB9"}}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(parse_form_urlencoded(query), expected) << query;
}

}  // namespace
}  // namespace tovra::url
