#pragma once

// Reading application/x-www-form-urlencoded text, the format of a URL's query.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::url {

// Name-value pairs in order, names repeated as often as they occur. "+" stands for a space
// and percent-escapes are decoded; the results are UTF-8 with ill-formed bytes read as U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

}  // namespace tovra::url
