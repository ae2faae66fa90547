// The web-platform-tests IDNA cases, run the way their own harness runs them: through the URL
// parser as the host of "https://<input>/x".

#include <string>

#include <gtest/gtest.h>

#include "url/url.h"
#include "wpt_json.h"

namespace tovra::url {
namespace {

TEST(UrlToAscii, EveryCaseGivesTheExpectedHostOrFailure) {
    const nlohmann::json data = testing::load_wpt_json("toascii.json");
    int checked = 0;
    for (const auto& test : data) {
        // Entries that are not objects hold no case; skipping them before the count keeps the
        // total below honest.
        if (!test.is_object()) continue;
        ++checked;
        const std::string input = test.at("input").get<std::string>();
        const auto parsed = parse_absolute("https://" + input + "/x");
        // A null output means the host must be refused. ADD_FAILURE does not end the test, so the
        // remaining cases still run.
        if (test.at("output").is_null()) {
            if (parsed) ADD_FAILURE() << test.at("input") << " should fail but gave host " << parsed->host_text();
            continue;
        }
        const std::string output = test.at("output").get<std::string>();
        if (!parsed) {
            ADD_FAILURE() << test.at("input") << " failed: " << parsed.error() << "; want " << output;
            continue;
        }
        // The inputs are expected to give the same text with and without a port, so a stray port
        // fails here.
        EXPECT_EQ(parsed->host_with_port(), output) << test.at("input");
        EXPECT_EQ(parsed->host_text(), output) << test.at("input");
        EXPECT_EQ(parsed->pathname(), "/x") << test.at("input");
        EXPECT_EQ(parsed->href(), "https://" + output + "/x") << test.at("input");
    }
    // A loop over an empty array would pass without checking anything, so at least 81 cases are
    // required.
    EXPECT_GT(checked, 80) << "the data file lost its cases";
}

}  // namespace
}  // namespace tovra::url
