// Parses arbitrary bytes as a URL. A parsed URL's serialisation must parse again to the same
// serialisation, and link validation must cope with anything.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/video_url.h"
#include "url/form_urlencoded.h"
#include "url/url.h"

namespace {

[[noreturn]] void unstable(const std::string& href, const std::string& again) {
    std::fprintf(stderr, "href is not stable:\n  first:  %s\n  second: %s\n", href.c_str(), again.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto url = tovra::url::parse_absolute(input)) {
        const std::string href = url->href();
        const auto reparsed = tovra::url::parse_absolute(href);
        if (!reparsed) unstable(href, "(failure: " + reparsed.error() + ")");
        if (reparsed->href() != href) unstable(href, reparsed->href());
        if (url->query) (void)tovra::url::parse_form_urlencoded(*url->query);
    }

    if (const auto link = tovra::validate_video_url(input)) {
        // An accepted link is already normalised: validating it again changes nothing.
        const auto again = tovra::validate_video_url(*link);
        if (!again || *again != *link) unstable(*link, again ? *again : "(refused)");
    }
    return 0;
}
