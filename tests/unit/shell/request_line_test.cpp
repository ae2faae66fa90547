/*
 * Feeds whole inputs through read_request_text and compares the sequence of results and lines that
 * come back. read_all drives the reader until it reports end_of_input and turns each call into a
 * Read, and the table states the expected list for each input.
 */
#include "shell/request_line.h"

#include <sstream>

#include <gtest/gtest.h>

namespace tovra {
namespace {

struct Read {
    LineRead result;
    std::string text;

    bool operator==(const Read&) const = default;
    // GoogleTest prints a mismatch through this operator. It gives the byte count and at most 20
    // bytes, so a mismatch on a line at the limit stays readable.
    friend std::ostream& operator<<(std::ostream& out, const Read& read) {
        return out << static_cast<int>(read.result) << " [" << read.text.size() << " bytes] " << read.text.substr(0, 20);
    }
};

std::vector<Read> read_all(const std::string& input) {
    std::istringstream stream(input);
    std::vector<Read> reads;
    // The text starts non-empty and is reused for each call, so a reader that appended to it
    // instead of replacing it would fail on the first line.
    std::string text = "left over from before";
    for (LineRead result; (result = read_request_text(stream, text)) != LineRead::end_of_input;) {
        reads.push_back({result, result == LineRead::line ? text : ""});
    }
    return reads;
}

TEST(ReadRequestText, CutsLinesAndRefusesTheOverlongOnesWithoutLosingTheNext) {
    const std::string at_limit(request_line_limit, 'a');
    // Built by count, because a plain "\0" literal would convert to an empty string.
    const std::string nul(1, '\0');
    const struct {
        const char* name;
        std::string input;
        std::vector<Read> reads;
    } cases[] = {
        {"lines, an empty one and a last one without a line feed", "one\n\ntwo\r\nlast",
         {{LineRead::line, "one"}, {LineRead::line, ""}, {LineRead::line, "two\r"}, {LineRead::line, "last"}}},
        {"nothing after the last line feed", "one\n", {{LineRead::line, "one"}}},
        {"no input", "", {}},
        {"a NUL byte is part of the line", "a" + nul + "b\nc", {{LineRead::line, "a" + nul + "b"}, {LineRead::line, "c"}}},
        {"a line at the limit", at_limit + "\nnext", {{LineRead::line, at_limit}, {LineRead::line, "next"}}},
        {"a line one byte over", at_limit + "b\nnext", {{LineRead::too_long, ""}, {LineRead::line, "next"}}},
        {"an overlong last line", "first\n" + at_limit + "bc", {{LineRead::line, "first"}, {LineRead::too_long, ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.input), c.reads) << c.name;
}

}  // namespace
}  // namespace tovra
