// Parses arbitrary bytes as a URL. A parsed URL's serialisation must parse again to the same
// serialisation, and link validation must cope with anything.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/link_list.h"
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

    // A paste: every video and list kept once, each valid, nothing echoed past its bound.
    if (const auto pasted = tovra::parse_pasted_links(input)) {
        std::set<std::string> videos;
        for (const auto& video : pasted->videos) {
            if (!tovra::is_valid_video_id(video.id) || !videos.insert(video.id).second) unstable(video.url, video.id);
        }
        std::set<std::string> lists;
        for (const auto& list : pasted->lists) {
            if (!tovra::is_valid_list_id(list.id) || !lists.insert(list.id).second) unstable(list.url, list.id);
        }
        for (const auto& invalid : pasted->invalid) {
            if (invalid.text.size() > tovra::echoed_text_limit + 3) unstable(invalid.text, "(echo too long)");
        }
    }
    return 0;
}
