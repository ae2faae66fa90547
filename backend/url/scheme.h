#pragma once

// The special schemes: the ones with hierarchical, host-based URLs and (except file) a
// default port that the parser drops.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::url {

bool is_special_scheme(std::string_view scheme);

std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace tovra::url
