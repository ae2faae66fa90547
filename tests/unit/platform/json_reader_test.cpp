/*
 * Checks how read_json turns text into a JSON value or a refusal with a reason and a message. The
 * tables feed it texts at the edge of the 64-level nesting limit, then texts that are not one
 * whole value, and a last test reads a well-formed text. Depth refusals must carry too_deep and
 * syntax refusals not_json, so a caller can tell them apart.
 */
#include "platform/json_reader.h"

#include <gtest/gtest.h>

namespace tovra::platform {
namespace {

using Reason = JsonRefusal::Reason;

// Gives balanced text whose innermost array is empty: a depth of 2 yields [[]], so the argument is
// exactly the deepest level reached.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadJson, RefusesNestingBeyondTheLimitBeforeParsing) {
    const std::string too_deep = "the JSON text is nested deeper than 64 levels";
    std::string siblings;
    // Each sibling closes its 63 levels before the next one opens, and the array around them makes
    // 64. A counter that only went up would pass the limit at the second sibling and refuse a
    // valid text.
    for (int i = 0; i < 1000; ++i) siblings += nested_arrays(63) + ",";
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"arrays to the limit", nested_arrays(64), true},
        {"arrays one beyond", nested_arrays(65), false},
        {"objects and arrays mixed, one beyond", std::string(33, '[') + std::string(32, '{') + "}", false},
        // The stack overflowed at some ten thousand levels; refusing costs one pass.
        {"a hundred thousand levels", nested_arrays(100000), false},
        {"never closed", std::string(100000, '['), false},
        {"closed levels are free again", "[" + siblings + "0]", true},
        {"brackets inside strings do not count", "[\"" + std::string(100, '[') + "\"]", true},
        {"an escaped quote does not end a string", "[\"\\\"" + std::string(100, '{') + "\"]", true},
        {"an escaped backslash does end one", "[\"\\\\\"," + nested_arrays(65) + "]", false},
        // The parser keeps only a repeated key's last value; the deeper one it drops still counts.
        {"a repeated key's dropped value", "{\"a\":" + nested_arrays(64) + ",\"a\":0}", false},
    };
    for (const auto& c : cases) {
        const auto read = read_json(c.text);
        EXPECT_EQ(read.has_value(), c.accepted) << c.name;
        // The error may be read only when there is one, so a text accepted by mistake fails the
        // check above without touching error().
        if (!c.accepted && !read) {
            EXPECT_EQ(read.error().reason, Reason::too_deep) << c.name;
            EXPECT_EQ(read.error().text, too_deep) << c.name;
        }
    }
}

// The texts with a NUL byte are built with an explicit length, since a plain literal would end at
// that byte. The reported position counts from 0: {"a": 1} fills bytes 0 to 7, so the NUL is byte
// 8.
TEST(ReadJson, AnythingButOneWholeJsonValueIsNotJson) {
    const struct {
        const char* name;
        std::string text;
        std::string error_start;
    } cases[] = {
        // nlohmann stops at a NUL byte as if the text ended there, and would accept the first value.
        {"a NUL byte after a value", std::string("{\"a\": 1}\0{\"b\": 2}", 17),
         "the JSON text holds a NUL byte at byte 8"},
        {"a NUL byte inside a string", std::string("[\"a\0\"]", 6), "the JSON text holds a NUL byte at byte 3"},
        {"two values", "{} {}", "[json.exception.parse_error.101]"},
        {"an unfinished object", "{\"a\":", "[json.exception.parse_error.101]"},
        {"nothing", "", "[json.exception.parse_error.101]"},
    };
    for (const auto& c : cases) {
        const auto read = read_json(c.text);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().reason, Reason::not_json) << c.name;
        EXPECT_TRUE(read.error().text.starts_with(c.error_start)) << c.name << ": " << read.error().text;
    }
}

TEST(ReadJson, ReadsAWholeValueWithWhiteSpaceAround) {
    const auto read = read_json(" \t\r\n{\"id\": \"x\", \"formats\": [{\"height\": 720}]} \n");
    ASSERT_TRUE(read) << read.error().text;
    // Comparing parsed values leaves spacing and member order out of the check.
    EXPECT_EQ(*read, nlohmann::json::parse(R"({"id": "x", "formats": [{"height": 720}]})"));
}

}  // namespace
}  // namespace tovra::platform
