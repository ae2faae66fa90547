#include <gtest/gtest.h>

#include "url/url.h"

namespace tovra::url {
namespace {

// A drive letter at the root of a file path is never removed by "..", whichever way it was
// written; other schemes treat it as an ordinary segment.
TEST(UrlFileDriveLetter, SurvivesDotDotSegments) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:///C:/../x", "file:///C:/x"},
        {"file:///c|/a/../..", "file:///c:/"},
        {"file://localhost/C|/%2e%2E", "file:///C:/"},
        {"file://D:/x/..", "file:///D:/"},
        {"http://h/C:/../x", "http://h/x"},
        {"file:///ab:/../x", "file:///x"},
    };
    for (const auto& [input, href] : cases) EXPECT_EQ(parse_absolute(input).value().href(), href) << input;
}

}  // namespace
}  // namespace tovra::url
