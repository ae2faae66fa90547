#pragma once

// IPv4 addresses as the URL Standard reads them: one to four dot-separated numbers, each in
// decimal, octal (leading 0) or hexadecimal (leading 0x), the last filling the remaining bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tovra::url {

// Decides whether an ASCII domain must be read as an IPv4 address: its last label (ignoring
// one trailing dot) is all digits or a 0x-prefixed hex number.
bool ends_in_a_number(std::string_view ascii_domain);

Expected<std::uint32_t, std::string> parse_ipv4(std::string_view ascii_domain);

std::string serialize_ipv4(std::uint32_t address);

}  // namespace tovra::url
