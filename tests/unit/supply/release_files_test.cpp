/*
 * Checks the parsing of three kinds of release text: the hash that a checksum listing gives for a
 * file name, the version strings that count as releases, and the tag inside a download address.
 * All three are strict, so a near match gives no result instead of a best guess. The tests are
 * tables of input and expected answer and touch no files.
 */
#include "supply/release_files.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

const std::string hash_a(64, 'a');
// Also 64 digits, but in mixed case, which lets one case show that the returned hash is lowered.
const std::string hash_b = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF";

// A line counts when it has 64 hex digits, a space, then a second space or an asterisk, and then
// exactly the wanted name up to the line end. Where several lines are listed, the other names
// carry hash_b, so a hash taken from the wrong line shows up as a mismatch.
TEST(ListedSha256, OnlyTheExactNameCounts) {
    const struct {
        const char* name;
        std::string listing;
        std::optional<std::string> expected;
    } cases[] = {
        {"text mode line", hash_a + "  yt-dlp_linux\n", hash_a},
        {"binary mode line", hash_a + " *yt-dlp_linux\n", hash_a},
        {"upper-case hex is lowered", hash_b + "  yt-dlp_linux\n",
         "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
        {"carriage returns", hash_b + "  yt-dlp\r\n" + hash_a + "  yt-dlp_linux\r\n", hash_a},
        {"no final line feed", hash_b + "  other\n" + hash_a + "  yt-dlp_linux", hash_a},
        {"longer names that start with ours", hash_b + "  yt-dlp_linux_aarch64\n" + hash_b + "  yt-dlp_linux.zip\n",
         std::nullopt},
        {"a name that ends with ours", hash_b + "  ayt-dlp_linux\n", std::nullopt},
        {"the name later in the list", hash_b + "  yt-dlp_linux_aarch64\n" + hash_a + "  yt-dlp_linux\n", hash_a},
        {"one space only", hash_a + " yt-dlp_linux\n", std::nullopt},
        {"a short hash", hash_a.substr(1) + "  yt-dlp_linux\n", std::nullopt},
        {"a long hash", hash_a + "a  yt-dlp_linux\n", std::nullopt},
        {"a hash that is not hex", std::string(63, 'a') + "g  yt-dlp_linux\n", std::nullopt},
        {"trailing space after the name", hash_a + "  yt-dlp_linux \n", std::nullopt},
        {"empty listing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed_sha256(c.listing, "yt-dlp_linux"), c.expected);
    }
}

// The date needs four, two and two digits and must exist in the calendar: 29 February passes for
// 2028, a leap year, but not for 2026. A build number may follow, but an empty one or a second one
// is refused.
TEST(IsReleaseVersion, DatesWithAnOptionalBuildNumber) {
    const struct {
        const char* version;
        bool expected;
    } cases[] = {
        {"2026.10.26", true},
        {"2023.03.04", true},
        {"2026.10.26.1", true},
        {"2026.10.26.232644", true},
        {"2026.10.26.18446744073709551615", true},   // the largest build number that is stored
        {"2020.01.01.18446744073709551616", false},  // one more could not be ordered
        {"2020.01.01.99999999999999999999", false},
        {"2026.10.26.", false},
        {"2026.10.26.1.2", false},
        {"2026.10", false},
        {"26.10.26", false},
        {"2026.1.26", false},
        {"2026.13.01", false},
        {"2026.00.01", false},
        {"2026.10.32", false},
        {"2026.10.00", false},
        {"2099.02.31", false},  // no such day
        {"2026.02.29", false},
        {"2028.02.29", true},
        {"2026.04.31", false},
        {"2026-10-26", false},
        {" 2026.10.26", false},
        {"2026.10.26\n", false},
        {"v2026.10.26", false},
        {"2026.1a.26", false},
        {"", false},
        {"yt-dlp 2026.10.26", false},
    };
    // The quotes make a leading space, a line feed or an empty version visible in the message.
    for (const auto& c : cases) EXPECT_EQ(is_release_version(c.version), c.expected) << '"' << c.version << '"';
}

// The tag is the one path segment between /releases/download/ and the asset name. A query or
// fragment after the name is ignored, while an empty tag, a missing releases segment or a
// different file name gives none. The latest/download form carries no tag at all.
TEST(ReleaseTag, IsTheFolderOfTheAssetUnderReleasesDownload) {
    const struct {
        const char* address;
        std::optional<std::string> tag;
    } cases[] = {
        {"https://github.com/yt-dlp/yt-dlp/releases/download/2026.10.26/yt-dlp_linux.zip", "2026.10.26"},
        {"https://github.com/yt-dlp/yt-dlp/releases/download/2026.10.26/yt-dlp_linux.zip?x=1#y", "2026.10.26"},
        {"https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux.zip", std::nullopt},
        {"https://objects.example.com/1234?filename=yt-dlp_linux.zip", std::nullopt},
        {"https://github.com/yt-dlp/yt-dlp/releases/download/2026.10.26/yt-dlp_linux", std::nullopt},
        {"https://github.com/yt-dlp/yt-dlp/releases/download//yt-dlp_linux.zip", std::nullopt},
        {"https://example.com/download/2026.10.26/yt-dlp_linux.zip", std::nullopt},
    };
    // The asset name ends in .zip here, so the address that ends in yt-dlp_linux belongs to
    // another asset and yields no tag.
    for (const auto& c : cases) EXPECT_EQ(release_tag_in_address(c.address, "yt-dlp_linux.zip"), c.tag) << c.address;
}

}  // namespace
}  // namespace tovra
