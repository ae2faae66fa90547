#pragma once

// The host of a URL and the host parser.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "url/ipv6.h"

namespace tovra::url {

struct Host {
    enum class Kind { domain, ipv4, ipv6, opaque, empty };

    Kind kind = Kind::empty;
    std::string name;  // the ASCII domain or the percent-encoded opaque host
    std::uint32_t ipv4 = 0;
    Ipv6Address ipv6{};

    // Domains and opaque hosts as they are, IPv4 dotted, IPv6 compressed in brackets.
    std::string serialize() const;

    bool operator==(const Host&) const = default;
};

// is_opaque is true for URLs whose scheme is not special: their hosts are kept as written
// (percent-encoded) instead of being read as domains or IPv4 addresses.
Expected<Host, std::string> parse_host(std::u32string_view input, bool is_opaque);

}  // namespace tovra::url
