#pragma once

// IPv6 addresses inside brackets: eight 16-bit pieces, "::" compression, and an IPv4 address
// in place of the last two pieces.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// input is the text between the brackets.
Expected<Ipv6Address, std::string> parse_ipv6(std::u32string_view input);

// Lower-case hex without leading zeros, the first longest run of two or more zero pieces as
// "::" (RFC 5952); without brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace tovra::url
