#include "url/idna.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tovra::url {
namespace {

struct DomainCase {
    std::string input;
    std::optional<std::string> lenient;  // nullopt: failure
    std::optional<std::string> strict;
};

TEST(UrlDomainToAscii, StrictAddsTheDnsChecksLenientLeavesOut) {
    const std::string long_label(64, 'a');
    const DomainCase cases[] = {
        {"Bücher.DE", "xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"example.com.", "example.com.", "example.com."},
        // Invalid Punycode in an all-ASCII name passes only leniently, as in browsers.
        {"xn--a", "xn--a", std::nullopt},
        {"XN--A.ß", std::nullopt, std::nullopt},
        {"-x.y-", "-x.y-", std::nullopt},
        {"ab--cd", "ab--cd", std::nullopt},
        {"a_b", "a_b", std::nullopt},
        {"a..b", "a..b", std::nullopt},
        {long_label + ".com", long_label + ".com", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"\xC2\xAD", std::nullopt, std::nullopt},  // only an ignored code point: nothing is left
        {"a b", std::nullopt, std::nullopt},
        {"a%b", std::nullopt, std::nullopt},
        {"\xEF\xBC\x85", std::nullopt, std::nullopt},  // full-width % maps to a forbidden "%"
        {"a\xFF", std::nullopt, std::nullopt},         // ill-formed UTF-8 reads as U+FFFD
    };
    for (const auto& c : cases) {
        const auto lenient = domain_to_ascii(c.input);
        const auto strict = domain_to_ascii(c.input, true);
        EXPECT_EQ(lenient ? std::optional(*lenient) : std::nullopt, c.lenient) << c.input;
        EXPECT_EQ(strict ? std::optional(*strict) : std::nullopt, c.strict) << c.input;
        if (!lenient) {
            EXPECT_FALSE(lenient.error().empty()) << c.input;
        }
    }
}

// ICU 72 still carries the older IDNA mapping for these; browsers follow the newer one.
TEST(UrlDomainToAscii, FollowsTheCurrentIdnaMappingTable) {
    EXPECT_EQ(domain_to_ascii("\xE1\x82\xA0").value(), domain_to_ascii("\xE2\xB4\x80").value());  // Georgian AN
    EXPECT_EQ(domain_to_ascii("\xE2\x84\xB2" "x").value(), domain_to_ascii("\xE2\x85\x8E" "x").value());  // turned F
    EXPECT_EQ(domain_to_ascii("a\xE3\x85\xA4" "b\xF0\x9D\x85\xB3" "c").value(), "abc");  // fillers are ignored
    EXPECT_EQ(domain_to_ascii("stra\xE1\xBA\x9E" "e").value(), domain_to_ascii("stra\xC3\x9F" "e").value());
}

}  // namespace
}  // namespace tovra::url
