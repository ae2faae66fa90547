#include "shell/window/page_origin.h"

#include <string>

namespace tovra::window {

bool is_page_uri(std::string_view uri) {
    // WebKit hands over addresses already parsed and serialised, so the scheme is lower case
    // and the authority ends at the first "/", "?" or "#" (or the end).
    static const std::string prefix = std::string(page_scheme) + "://" + std::string(page_host);
    if (uri.substr(0, prefix.size()) != prefix) return false;
    const auto rest = uri.substr(prefix.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace tovra::window
