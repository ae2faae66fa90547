// Every absolute-parse case (base null) of the web-platform-tests URL parser data.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "url/url.h"
#include "wpt_json.h"

namespace tovra::url {
namespace {

std::string describe(const nlohmann::json& test) {
    return test.at("input").dump();  // JSON-escaped, so control characters stay visible
}

// Compares every component the data gives, not only href: the accessors are what callers use.
std::vector<std::string> mismatches(const Url& url, const nlohmann::json& test) {
    // The names are also the keys of the expected values in the data, so one string serves for the
    // lookup and for the message.
    const std::pair<const char*, std::string> actual[] = {
        {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username},
        {"password", url.password},   {"host", url.host_with_port()}, {"hostname", url.host_text()},
        {"port", url.port_text()},    {"pathname", url.pathname()}, {"search", url.search()},
        {"hash", url.hash()},
    };
    std::vector<std::string> out;
    for (const auto& [name, value] : actual) {
        // A case may leave a component out; it is then not compared, because at() would throw on
        // the missing key.
        if (!test.contains(name)) continue;
        const std::string expected = test.at(name).get<std::string>();
        if (value != expected) out.push_back(std::string(name) + ": got \"" + value + "\", want \"" + expected + "\"");
    }
    return out;
}

TEST(UrlTestData, EveryAbsoluteCaseParsesAsBrowsersDo) {
    const nlohmann::json data = testing::load_wpt_json("urltestdata.json");
    int checked = 0;
    for (const auto& test : data) {
        // The type is tested first because at() throws on an entry that is not an object. Cases
        // with a base need a relative parse, which this test does not cover.
        if (!test.is_object() || !test.at("base").is_null()) continue;
        ++checked;
        const std::string input = test.at("input").get<std::string>();
        const auto parsed = parse_absolute(input);
        // The key may be absent, and value() then gives false, so such a case is expected to
        // parse.
        if (test.value("failure", false)) {
            if (parsed) ADD_FAILURE() << describe(test) << " should fail but parsed as " << parsed->href();
            continue;
        }
        if (!parsed) {
            ADD_FAILURE() << describe(test) << " failed: " << parsed.error() << "; want " << test.at("href");
            continue;
        }
        for (const std::string& mismatch : mismatches(*parsed, test)) {
            ADD_FAILURE() << describe(test) << " " << mismatch;
        }

        // The serialisation must read back as the same URL.
        const auto reparsed = parse_absolute(parsed->href());
        // The whole Url objects are compared, not their text, so a component that moves elsewhere
        // on the second parse is noticed. The check for a failed reparse comes first because there
        // would be no value to dereference.
        if (!reparsed || *reparsed != *parsed) ADD_FAILURE() << describe(test) << " does not survive a reparse";
    }
    // Fails when the file shrinks to 500 absolute cases or fewer, which the loop alone would not
    // notice.
    EXPECT_GT(checked, 500) << "the data file lost its absolute cases";
}

}  // namespace
}  // namespace tovra::url
