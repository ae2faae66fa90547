#pragma once

// The URL Standard's domain-to-ASCII step: UTS #46 ToASCII through ICU, with the options the
// standard fixes, then the checks the standard adds on top.

#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra::url {

// domain is UTF-8 (ill-formed sequences count as U+FFFD). Unless strict, an ASCII domain is
// only lower-cased, as browsers do, so that names such as "xn--8i7caa", which UTS #46 refuses,
// keep working. Strict adds the DNS-oriented checks (hyphens, STD3 ASCII rules, lengths) and
// applies them to every domain. The error is a short English description.
Expected<std::string, std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace tovra::url
