#pragma once

// URLs as the WHATWG URL Standard defines them, parsed without a base (absolute URLs only).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/expected.h"
#include "url/host.h"

namespace tovra::url {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;  // never the scheme's default port
    // A list of segments, or one opaque text for URLs such as "mailto:x" whose path does not
    // start with "/" after a non-special scheme.
    std::variant<std::vector<std::string>, std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool has_opaque_path() const;
    const std::vector<std::string>& path_segments() const;  // only without an opaque path

    // The serialisation; parsing it again gives the same URL.
    std::string href() const;

    // The component texts of the URL API (scheme with ":", "?query", "#fragment", and so on).
    std::string protocol() const;
    std::string host_with_port() const;  // "host:port"; empty without a host
    std::string host_text() const;       // the serialised host alone; empty without a host
    std::string port_text() const;
    std::string pathname() const;
    std::string search() const;  // empty for a missing or empty query
    std::string hash() const;    // empty for a missing or empty fragment

    bool operator==(const Url&) const = default;
};

// input is UTF-8; ill-formed sequences are read as U+FFFD. The error is a short English
// description of why the text is not an absolute URL.
Expected<Url, std::string> parse_absolute(std::string_view input);

}  // namespace tovra::url
