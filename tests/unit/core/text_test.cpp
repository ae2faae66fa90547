#include "core/text.h"

#include <gtest/gtest.h>

namespace tovra::text {
namespace {

struct DecodeCase {
    std::string bytes;
    std::string expected;
};

TEST(DecodeUtf8Lossy, ReplacesEachMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    const DecodeCase cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
        {"a\xFF" "b", "a" + r + "b"},
        // A truncated three-byte sequence is one subpart, then the next character survives.
        {"\xE2\x82" "A", r + "A"},
        // Overlong and surrogate encodings: every byte is its own subpart.
        {"\xC0\xAF", r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF0\x9F\x98", r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xEF\xBF\xBD", r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\x80\x80", r + r},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << c.bytes;
}

TEST(TrimWhiteSpace, RemovesEveryUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space(" \t\r\n x y \n"), "x y");
    // NBSP, ideographic space, line separator, NEL and the thin space all count.
    EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80" "2023.03.04\xE2\x80\xA8\xC2\x85\xE2\x80\x89"), "2023.03.04");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(""), "");
}

TEST(RemoveControlCharacters, DropsControlsAndBidiOverridesKeepsWordsApart) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain \xD8\xB9", "plain \xD8\xB9"},
        {"a\x07" "b\x1B" "c\x7F" "d\xC2\x9B" "e", "abcde"},
        {std::string("a\0b", 3), "ab"},
        {"one\ttwo\nthree\r\nfour\xC2\x85" "five", "one two three  four five"},
        // Embeddings, overrides and isolates go; the marks and joiners words need stay.
        {"x\xE2\x80\xAE" "y\xE2\x81\xA6" "z\xE2\x81\xA9", "xyz"},
        {"\xE2\x80\x8F\xE2\x80\x8D\xE2\x80\x8E", "\xE2\x80\x8F\xE2\x80\x8D\xE2\x80\x8E"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(remove_control_characters(input), expected) << input;
}

TEST(AsciiLower, LeavesNonAsciiAlone) {
    EXPECT_EQ(ascii_lower("Private VIDEO \xEF\xBC\xB0"), "private video \xEF\xBC\xB0");
}

}  // namespace
}  // namespace tovra::text
